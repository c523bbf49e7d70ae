/* Starts "tavro --version" as CreateProcess finds a program from a bare name (the folders of PATH
 * taken as written, no quotes removed), the way most programs start another: where cmd alone finds
 * tavro, the PATH entry is not what Windows programs can use. Its exit code is tavro's. */
#include <windows.h>

#include <stdio.h>

int wmain(void) {
  wchar_t command[] = L"tavro --version";
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi;
  DWORD code = 1;
  if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    printf("CreateProcess does not find tavro (error %lu)\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return (int)code;
}
