#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal: waits for PROMPT, then (after half a second, as wine's
console needs) types INPUT; prints what the terminal showed and exits with the command's code."""
import fcntl, os, pty, select, struct, sys, termios, time

def main():
    prompt, typed, argv = sys.argv[1].encode(), sys.argv[2], sys.argv[3:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    seen, sent, deadline, status = b"", False, time.time() + 60, None
    while time.time() < deadline:
        if status is None:
            done, st = os.waitpid(pid, os.WNOHANG)
            if done:
                status, deadline = st, min(deadline, time.time() + 0.5)  # what is left to read
        r, _, _ = select.select([fd], [], [], 0.1)
        if r:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            seen += data
        if not sent and prompt in seen:
            time.sleep(0.5)
            os.write(fd, typed.encode().decode("unicode_escape").encode())
            sent = True
    if status is None:
        _, status = os.waitpid(pid, 0)
    sys.stdout.write(seen.decode(errors="replace"))
    sys.exit(os.waitstatus_to_exitcode(status) if hasattr(os, "waitstatus_to_exitcode") else status >> 8)

main()
