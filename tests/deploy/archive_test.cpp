#include "deploy/archive.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <memory>

#include "deploy/upload_flow.hpp"
#include "frame/errors.hpp"
#include "support/temp_dir.hpp"
#include "sys/userdirs.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> rels(const Collected& c) {
  std::vector<std::string> out;
  for (const auto& f : c.files) out.push_back(f.rel);
  return out;
}

TEST(Collect, OrderAndIgnores) {
  TempDir d;
  d.write("p/a/b", "1");
  d.write("p/a.txt", "22");
  d.write("p/node_modules/x.js", "x");
  d.write("p/.env", "SECRET=1");
  d.write("p/dist/app.js", "x");
  d.write("p/.tavroignore", "dist/\n");
  auto c = collectFiles(Context::background(), d.join("p"), kMaxFiles, kMaxRawBytes);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(rels(*c), (std::vector<std::string>{".tavroignore", "a.txt", "a/b"}));
  EXPECT_EQ(c->files[1].size, 2);
}

// What the rules left out, each with the rule that decided (a folder is one entry), and the lines
// of .tavroignore that matched nothing.
TEST(Collect, NamesWhatWasLeftOutAndByWhichRule) {
  TempDir d;
  d.write("p/index.html", "x");
  d.write("p/.git/HEAD", "x");
  d.write("p/dist/app.js", "x");
  d.write("p/debug.log", "x");
  d.write("p/keep.log", "x");
  d.write("p/.env", "x");
  d.write("p/.tavroignore", "# build output\ndist/\n*.log\n!keep.log\n  /coverage  \n");
  auto c = collectFiles(Context::background(), d.join("p"), kMaxFiles, kMaxRawBytes);
  ASSERT_TRUE(c) << c.error().text();
  std::vector<std::string> got;
  for (const auto& i : c->ignored) got.push_back(i.rel + (i.isDir ? "/" : "") + " " + i.source);
  EXPECT_EQ(got, (std::vector<std::string>{".env .env*", ".git/ .git", "debug.log .tavroignore:3",
                                           "dist/ .tavroignore:2"}));
  EXPECT_EQ(rels(*c), (std::vector<std::string>{".tavroignore", "index.html", "keep.log"}));
  ASSERT_EQ(c->unusedPatterns.size(), 1u);
  EXPECT_EQ(c->unusedPatterns[0].line, 5);
  EXPECT_EQ(c->unusedPatterns[0].text, "/coverage");
}

TEST(Collect, LimitsAtTheLimitAndOneOver) {
  TempDir d;
  for (int i = 0; i < 5; ++i) d.write("p/f" + std::to_string(i), "12345");
  auto exact = collectFiles(Context::background(), d.join("p"), 5, 25);
  EXPECT_TRUE(exact);
  auto files = collectFiles(Context::background(), d.join("p"), 4, 1000);
  ASSERT_FALSE(files);
  EXPECT_EQ(
      formatError(files.error(), Language::English),
      "Error: the folder has more than 4 files (the upload limit)\n"
      "Suggestion: Add folders that need not be uploaded (e.g. dist, build, data) to a .tavroignore file.\n");
  auto bytes = collectFiles(Context::background(), d.join("p"), 10, 24);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().text(), "the folder holds more than 24 B (the upload limit)");
}

TEST(Collect, TheRealRawLimitWithSparseFiles) {
  TempDir d;
  auto sparse = [&](const std::string& rel, uintmax_t size) { fs::resize_file(d.write(rel, ""), size); };
  sparse("p/a", kMaxRawBytes / 2);
  sparse("p/b", kMaxRawBytes / 2);
  EXPECT_TRUE(collectFiles(Context::background(), d.join("p"), kMaxFiles, kMaxRawBytes));
  sparse("p/c", 1);
  auto over = collectFiles(Context::background(), d.join("p"), kMaxFiles, kMaxRawBytes);
  ASSERT_FALSE(over);
  EXPECT_EQ(
      formatError(over.error(), Language::Indonesian),
      "Error: isi folder lebih dari 1 GB (batas upload)\n"
      "Saran: Tambahkan folder yang tidak perlu diunggah (mis. dist, build, data) ke file .tavroignore.\n");
}

TEST(Collect, CancellationStopsTheWalk) {
  TempDir d;
  d.write("p/a", "x");
  Context ctx = Context::background();
  ctx.cancel();
  auto c = collectFiles(ctx, d.join("p"), kMaxFiles, kMaxRawBytes);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is(errCanceled()));
}

// --- the archive -------------------------------------------------------------------------------

uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                       << 8);
}
uint32_t le32(const std::string& b, size_t at) {
  return le16(b, at) | static_cast<uint32_t>(le16(b, at + 2)) << 16;
}

struct Packed {
  TempDir dir;
  PackOptions options;
  Packed() {
    options.tempDir = dir.join("tmp");
    fs::create_directories(options.tempDir);
  }
  Result<zipResult> build(const std::string& rel = "p") {
    return buildZip(Context::background(), dir.join(rel), options);
  }
  size_t temporaries() const {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(options.tempDir))
      n += e.path().filename().string().starts_with("ferro-upload-");
    return n;
  }
};

TEST(Archive, BytesFollowTheFormat) {
  Packed p;
  p.dir.write("p/b.sh", "echo hi\n");
  p.dir.write("p/a/é.txt", std::string(1000, 'a'));
  auto z = p.build();
  ASSERT_TRUE(z) << z.error().text();
  EXPECT_EQ(z->Files, 2);
  EXPECT_EQ(z->RawBytes, 1008);
  EXPECT_TRUE(z->Path.starts_with(p.dir.join("tmp/ferro-upload-")) && z->Path.ends_with(".zip")) << z->Path;
  std::string b = testing::readWhole(z->Path);
  EXPECT_EQ(static_cast<int64_t>(b.size()), z->Size);

  // First local header: "a/é.txt" (sorted before "b.sh"), UTF-8 flag, descriptor flag, deflate, fixed time.
  ASSERT_EQ(le32(b, 0), 0x04034b50u);
  EXPECT_EQ(le16(b, 4), 20);
  EXPECT_EQ(le16(b, 6), 0x0808);
  EXPECT_EQ(le16(b, 8), 8);
  EXPECT_EQ(le16(b, 10), 0);
  EXPECT_EQ(le16(b, 12), 0x2821);
  EXPECT_EQ(le32(b, 14), 0u);
  size_t nameLen = le16(b, 26), extraLen = le16(b, 28);
  EXPECT_EQ(b.substr(30, nameLen), "a/é.txt");
  EXPECT_EQ(extraLen, 9u);
  EXPECT_EQ(b.substr(30 + nameLen, 9), std::string("\x55\x54\x05\x00\x01\x80\x43\x6d\x38", 9));

  // End record and central directory.
  size_t eocd = b.size() - 22;
  ASSERT_EQ(le32(b, eocd), 0x06054b50u);
  EXPECT_EQ(le16(b, eocd + 10), 2);
  EXPECT_EQ(le16(b, eocd + 20), 0);  // no comment
  size_t cd = le32(b, eocd + 16);
  std::vector<std::pair<std::string, uint32_t>> modes;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(le32(b, cd), 0x02014b50u);
    EXPECT_EQ(le16(b, cd + 4), 0x0314);
    size_t n = le16(b, cd + 28), x = le16(b, cd + 30);
    modes.emplace_back(b.substr(cd + 46, n), le32(b, cd + 38));
    EXPECT_EQ(x, 9u);
    // The data descriptor after the entry's data holds the same CRC and sizes.
    uint32_t crc = le32(b, cd + 16), csize = le32(b, cd + 20), usize = le32(b, cd + 24);
    size_t local = le32(b, cd + 42);
    size_t desc = local + 30 + le16(b, local + 26) + le16(b, local + 28) + csize;
    EXPECT_EQ(le32(b, desc), 0x08074b50u);
    EXPECT_EQ(le32(b, desc + 4), crc);
    EXPECT_EQ(le32(b, desc + 8), csize);
    EXPECT_EQ(le32(b, desc + 12), usize);
    cd += 46 + n + x;
  }
  EXPECT_EQ(modes,
            (std::vector<std::pair<std::string, uint32_t>>{{"a/é.txt", 0x81A40000u}, {"b.sh", 0x81A40000u}}));
  std::remove(z->Path.c_str());
}

// Many files (packed by several workers), one large enough to be streamed, and an empty one.
std::string packSample(Packed& p) {
  for (int i = 0; i < 40; ++i)
    p.dir.write("p/dir" + std::to_string(i % 7) + "/f" + std::to_string(i),
                std::string(i * 977, 'x' + i % 3));
  std::string big(6 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  p.dir.write("p/big.bin", big);  // streamed rather than compressed whole
  p.dir.write("p/empty", "");
  return big;
}

TEST(Archive, TheSameBytesWhateverTheWorkerCount) {
  Packed p;
  packSample(p);
  std::vector<std::string> digests;
  std::string first;
  for (int workers : {1, 2, 3}) {
    p.options.workers = workers;
    auto z = p.build();
    ASSERT_TRUE(z) << z.error().text();
    digests.push_back(z->SHA256);
    if (first.empty()) {
      first = z->Path;
      continue;
    }
    EXPECT_EQ(testing::readWhole(z->Path), testing::readWhole(first));
    std::remove(z->Path.c_str());
  }
  EXPECT_EQ(digests[0], digests[1]);
  EXPECT_EQ(digests[0], digests[2]);
  std::remove(first.c_str());
}

TEST(Archive, SizeLimitAtTheLimitAndOneUnder) {
  Packed p;
  p.dir.write("p/a", std::string(5000, 'q'));
  auto z = p.build();
  ASSERT_TRUE(z);
  std::remove(z->Path.c_str());
  p.options.maxZipBytes = z->Size;
  auto exact = p.build();
  ASSERT_TRUE(exact);
  std::remove(exact->Path.c_str());
  p.options.maxZipBytes = z->Size - 1;
  auto over = p.build();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(),
            "the zip is larger than " + std::to_string(z->Size - 1) + " B (the upload limit)");
  EXPECT_EQ(p.temporaries(), 0u);
}

TEST(Archive, NothingToUpload) {
  Packed p;
  p.dir.write("p/.git/HEAD", "x");
  fs::create_directories(p.dir.join("p/empty/deeper"));
  auto z = p.build();
  ASSERT_FALSE(z);
  EXPECT_EQ(formatError(z.error(), Language::Indonesian),
            "Error: tidak ada file untuk diunggah di " + p.dir.join("p") +
                "\nSaran: Periksa folder (--dir) dan aturan .tavroignore.\n");
  EXPECT_EQ(p.temporaries(), 0u);
}

TEST(Archive, AFileThatCannotBeReadLeavesNoArchive) {
  Packed p;
  p.dir.write("p/a", "x");
  p.dir.write("p/b", "y");
  auto files = collectFiles(Context::background(), p.dir.join("p"), kMaxFiles, kMaxRawBytes);
  ASSERT_TRUE(files);
  std::remove(p.dir.join("p/b").c_str());
  Error e = writeZip(
      Context::background(), [](const char*, size_t) { return Error(); }, files->files, 2);
  EXPECT_EQ(e.text(), "open " + p.dir.join("p/b") + ": " + testing::missingFileText());
}

// A file that grew after the walk counted it: the progress's total moves with it and ends at what
// was really packed, never below the bytes done.
TEST(Archive, ProgressEndsAtTheTrueTotalWhenAFileGrew) {
  Packed p;
  p.dir.write("p/a", "0123456789");
  p.dir.write("p/b", "x");
  auto files = collectFiles(Context::background(), p.dir.join("p"), kMaxFiles, kMaxRawBytes);
  ASSERT_TRUE(files);
  p.dir.write("p/a", std::string(30, 'a'));  // grown since the walk (the same file, rewritten in place)
  int64_t lastDone = -1, lastTotal = -1;
  bool neverPast = true;
  Error e = writeZip(
      Context::background(), [](const char*, size_t) { return Error(); }, files->files, 2,
      [&](int, int, int64_t done, int64_t total) {
        neverPast = neverPast && done <= total;
        lastDone = done;
        lastTotal = total;
      });
  ASSERT_FALSE(e) << e.text();
  EXPECT_TRUE(neverPast);
  EXPECT_EQ(lastDone, 31);
  EXPECT_EQ(lastTotal, 31);
}

TEST(Archive, CancelledPackingLeavesNoArchive) {
  Packed p;
  p.dir.write("p/a", "x");
  Context ctx = Context::background();
  auto files = collectFiles(ctx, p.dir.join("p"), kMaxFiles, kMaxRawBytes);
  ctx.cancel();
  EXPECT_TRUE(writeZip(
                  ctx, [](const char*, size_t) { return Error(); }, files->files, 2)
                  .is(errCanceled()));
  auto z = buildZip(ctx, p.dir.join("p"), p.options);
  ASSERT_FALSE(z);
  EXPECT_EQ(p.temporaries(), 0u);
}

TEST(UploadName, Examples) {
  struct Case {
    std::string in, want;
  };
  std::vector<Case> cases = {
      {"/x/My Site (v2)", "My-Site--v2.zip"},
      {"/x/café", "caf.zip"},
      {"/x/...", "source.zip"},
      {"/", "source.zip"},
      {"/x/web/", "web.zip"},
      {"/x/-a.b-", "a.b.zip"},
      {"/x/" + std::string(150, 'a'), std::string(100, 'a') + ".zip"},
      {"/x/\xff"
       "ab",
       "ab.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(uploadName(c.in), c.want) << c.in;
}

TEST(LimitWriter, RefusesTheWriteThatPassesTheLimit) {
  std::string got;
  limitWriter w(
      [&](const char* d, size_t n) {
        got.append(d, n);
        return Error();
      },
      5);
  EXPECT_FALSE(w.write("abc", 3));
  EXPECT_TRUE(w.write("def", 3).is(errZipTooBig()));
  EXPECT_FALSE(w.write("de", 2));
  EXPECT_EQ(got, "abcde");
  EXPECT_EQ(w.written(), 5);
}

// --- POSIX files: execute bits, links, FIFOs, names with backslashes, other unzip tools ----------
#ifndef _WIN32

TEST(Collect, SpecialFilesAreLeftOut) {
  TempDir d;
  d.write("p/a", "1");
  mkfifo(d.join("p/pipe").c_str(), 0644);
  auto c = collectFiles(Context::background(), d.join("p"), kMaxFiles, kMaxRawBytes);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(rels(*c), (std::vector<std::string>{"a"}));
}

TEST(Archive, AnExecuteBitIsStored0755) {
  Packed p;
  p.dir.write("p/b.sh", "echo hi\n");
  chmod(p.dir.join("p/b.sh").c_str(), 0700);
  p.dir.write("p/a.txt", "a");
  chmod(p.dir.join("p/a.txt").c_str(), 0600);
  auto z = p.build();
  ASSERT_TRUE(z) << z.error().text();
  std::string b = testing::readWhole(z->Path);
  size_t cd = le32(b, b.size() - 22 + 16);
  std::vector<uint32_t> modes;
  for (int i = 0; i < 2; ++i) {
    modes.push_back(le32(b, cd + 38));
    cd += 46 + le16(b, cd + 28) + le16(b, cd + 30);
  }
  EXPECT_EQ(modes, (std::vector<uint32_t>{0x81A40000u, 0x81ED0000u}));
  std::remove(z->Path.c_str());
}

TEST(Archive, ReadableByUnzipAndPython) {
  Packed p;
  packSample(p);
  auto z = p.build();
  ASSERT_TRUE(z) << z.error().text();
  EXPECT_EQ(std::system(("unzip -tq " + z->Path + " >/dev/null").c_str()), 0);
  std::string py =
      "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
      "assert len(z.namelist())==42; assert z.read('big.bin')==open(sys.argv[2],'rb').read()\" " +
      z->Path + " " + p.dir.join("p/big.bin");
  EXPECT_EQ(std::system(py.c_str()), 0);
  std::remove(z->Path.c_str());
}

// Data deflate cannot shrink, whole files and chunks of a large one alike, costs at most a little
// more than its size, stays a deflate entry and reads back in every tool, the same bytes whatever
// the number of threads; what repeats within deflate's reach is still compressed. (Which encoder
// stored it is not visible here: the choice itself is checked in incompressible_test.)
TEST(Archive, IncompressibleDataReadsBackAndRepeatsStillCompress) {
  Packed p;
  auto noise = [](size_t n, uint64_t seed) {
    std::string out(n, '\0');
    for (auto& c : out) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      c = static_cast<char>(seed >> 56);
    }
    return out;
  };
  p.dir.write("p/video.mp4", noise(6 << 20, 1));     // chunked
  p.dir.write("p/photo.jpg", noise(300 << 10, 2));   // whole
  std::string block = noise(16 << 10, 3), repeated;  // within deflate's 32 KiB reach
  while (repeated.size() < (1 << 20)) repeated += block;
  p.dir.write("p/repeated.bin", repeated);
  std::vector<std::string> archives;
  for (int workers : {1, 3}) {
    p.options.workers = workers;
    auto z = p.build();
    ASSERT_TRUE(z) << z.error().text();
    archives.push_back(testing::readWhole(z->Path));
    EXPECT_EQ(std::system(("unzip -tq " + z->Path + " >/dev/null").c_str()), 0);
    std::string py =
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); d=sys.argv[2]; "
        "i={x.filename: x for x in z.infolist()}; "
        "assert all(z.read(n)==open(d+'/'+n,'rb').read() for n in i); "
        "assert all(x.compress_type==8 for x in i.values()); "
        "assert i['video.mp4'].compress_size < i['video.mp4'].file_size * 1.001; "
        "assert i['photo.jpg'].compress_size < i['photo.jpg'].file_size * 1.001; "
        "assert i['repeated.bin'].compress_size < 200000\" " +
        z->Path + " " + p.dir.join("p");
    EXPECT_EQ(std::system(py.c_str()), 0);
    std::remove(z->Path.c_str());
  }
  EXPECT_EQ(archives[0], archives[1]);
}

TEST(Collect, SymbolicLinks) {
  TempDir d;
  d.write("outside.txt", "out");
  d.write("real/p/file.sh", "#!/bin/sh");
  chmod(d.join("real/p/file.sh").c_str(), 0700);
  d.write("real/p/sub/x", "x");
  fs::create_symlink(d.join("real/p/file.sh"), d.join("real/p/link-in"));
  fs::create_symlink(d.join("real/p/sub"), d.join("real/p/link-dir"));
  fs::create_symlink(d.join("outside.txt"), d.join("real/p/link-out"));
  fs::create_symlink(d.join("missing"), d.join("real/p/link-dangling"));
  fs::create_symlink(d.join("real/p/loop2"), d.join("real/p/loop1"));
  fs::create_symlink(d.join("real/p/loop1"), d.join("real/p/loop2"));
  fs::create_symlink(d.join("outside.txt"),
                     d.join("real/p/.env.link"));       // ignored: neither packed nor listed
  fs::create_symlink(d.join("real/p"), d.join("via"));  // the folder is named through a link
  auto c = collectFiles(Context::background(), d.join("via"), kMaxFiles, kMaxRawBytes);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(rels(*c), (std::vector<std::string>{"file.sh", "link-in", "sub/x"}));
  EXPECT_EQ(c->files[1].abs, d.join("real/p/file.sh"));
  EXPECT_TRUE(c->files[1].exec);
  EXPECT_EQ(c->skipped,
            (std::vector<std::string>{"link-dangling", "link-dir", "link-out", "loop1", "loop2"}));
}

TEST(Collect, BackslashesAndUnreadableFolders) {
  TempDir d;
  d.write("p/a\\b", "x");
  auto c = collectFiles(Context::background(), d.join("p"), kMaxFiles, kMaxRawBytes);
  ASSERT_FALSE(c);
  EXPECT_EQ(formatError(c.error(), Language::English),
            "Error: file names containing \\ are not supported: a\\b\n"
            "Suggestion: Rename the file or add it to .tavroignore.\n");
  auto missing = collectFiles(Context::background(), d.join("nope"), kMaxFiles, kMaxRawBytes);
  ASSERT_FALSE(missing);
}

TEST(HomeOrRoot, OnlyTheRootAndTheHomeFolderItself) {
  EXPECT_TRUE(sys::isHomeOrRoot("/", "/home/budi"));
  EXPECT_TRUE(sys::isHomeOrRoot("/home/budi", "/home/budi/"));
  EXPECT_FALSE(sys::isHomeOrRoot("/home/budi/site", "/home/budi"));
  EXPECT_FALSE(sys::isHomeOrRoot("/home/budi", ""));
}

// HOME is often reached through a symbolic link (or the folder is): the folders are compared, not
// their names.
TEST(HomeOrRoot, ComparesTheFoldersBehindLinks) {
  TempDir dir;
  fs::create_directories(dir.join("real/home/site"));
  fs::create_directory_symlink(dir.join("real/home"), dir.join("home-link"));
  fs::create_directory_symlink("/", dir.join("root-link"));
  EXPECT_TRUE(sys::isHomeOrRoot(dir.join("real/home"), dir.join("home-link")));
  EXPECT_TRUE(sys::isHomeOrRoot(dir.join("home-link"), dir.join("real/home")));
  EXPECT_TRUE(sys::isHomeOrRoot(dir.join("root-link"), "/nonexistent"));
  EXPECT_FALSE(sys::isHomeOrRoot(dir.join("real/home/site"), dir.join("home-link")));
  EXPECT_FALSE(sys::isHomeOrRoot(dir.join("real"), dir.join("home-link")));
}

// A file swapped for a link after the walk saw it is not followed: the walk's file or an error.
TEST(Archive, AFileSwappedForALinkAfterTheWalkIsNotFollowed) {
  Packed p;
  p.dir.write("p/a", "inside");
  std::string outside = p.dir.write("secret", "outside content");
  auto files = collectFiles(Context::background(), p.dir.join("p"), kMaxFiles, kMaxRawBytes);
  ASSERT_TRUE(files);
  for (const char* how : {"link", "replaced"}) {
    SCOPED_TRACE(how);
    // The walk's file stays alive elsewhere, so that a new file cannot take its inode.
    std::string kept = p.dir.join(std::string("kept-") + how);
    ASSERT_EQ(::link(p.dir.join("p/a").c_str(), kept.c_str()), 0);
    std::remove(p.dir.join("p/a").c_str());
    if (std::string(how) == "link")
      ASSERT_EQ(::symlink(outside.c_str(), p.dir.join("p/a").c_str()), 0);
    else
      p.dir.write("p/a", "inside");  // same name and size, another file
    std::string written;
    Error e = writeZip(
        Context::background(),
        [&](const char* d, size_t n) {
          written.append(d, n);
          return Error();
        },
        files->files, 2);
    EXPECT_EQ(e.text(), "read " + p.dir.join("p/a") + ": the file changed while it was packed");
    EXPECT_EQ(written.find("outside"), std::string::npos);
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace tavro
