// Replacing a file whole: the new content goes to a temporary file beside
// it ("<file>.tmp-XXXXXX"), is flushed to the disk and renamed over the file, so
// a reader sees the old content or the new, never a part, and a writer that dies
// midway leaves the old file. The rename replaces the name itself: a symbolic
// or hard link at the file's place is never written through, whatever it
// leads to. Shared by the layers and jobs that keep a file of their own.
// Each platform has its temporary file and its rename (replace_file_posix.cpp:
// a descriptor, fsync and rename(2); replace_file_win.cpp: a stream by the
// UTF-16 name and MoveFileExW, written through to the disk).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tovek {

// The suffix of the temporary file, before its six random characters.
inline constexpr std::string_view kReplaceTempSuffix = ".tmp-";

// A file written in steps and put in place whole by Commit. Until then the
// file keeps its old content; a StagedFile that ends without Commit removes
// its temporary file. Each call returns 0, else an errno-style number of the
// step that failed (EIO on Windows) with *what naming the file and the step
// ("<temp>: cannot write: No space left on device"). On Linux the file keeps
// its permissions (those of the file a link there leads to); a new one gets
// what the umask gives 0666.
class StagedFile {
 public:
  StagedFile();
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  int Open(const std::string& file, std::string* what);
  int Write(std::string_view bytes, std::string* what);
  // Flushes the bytes to the disk and renames the temporary file over the file.
  int Commit(std::string* what);
  // Removes the temporary file; the file stays as it was.
  void Abandon();

 private:
  struct Staging;  // the platform's temporary file
  std::unique_ptr<Staging> staging_;
};

// Returns 0 when the file holds what produce wrote, else the number of the
// step that failed, with *what naming the file and the step (see StagedFile).
// produce(write) hands the content over in pieces, calling
// write(std::string_view) for each in turn; write returns false once a piece
// could not be written, and produce may stop then.
template <typename Produce>
int ReplaceFileWith(const std::string& file, Produce&& produce, std::string* what) {
  StagedFile staged;
  if (const int err = staged.Open(file, what)) return err;
  int writeError = 0;
  auto write = [&](std::string_view bytes) {
    if (writeError == 0) writeError = staged.Write(bytes, what);
    return writeError == 0;
  };
  produce(write);
  if (writeError != 0) return writeError;
  return staged.Commit(what);
}

// The same with the whole content at once.
inline int ReplaceFileContent(const std::string& file, std::string_view bytes, std::string* what) {
  return ReplaceFileWith(file, [&](auto&& write) { write(bytes); }, what);
}

}  // namespace tovek
