#include "text/text_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/little_endian.h"
#include "base/unicode.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"
#include "text/code_page.h"
#include "text/text_file_reader.h"

namespace orvell::text {
namespace {

namespace fs = std::filesystem;

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr char kUtf16LEMark[] = "\xFF\xFE";
constexpr std::int32_t kRecognisingChunkSize = 256;

// Created with the library, so that no two threads race to create it.
SaveLock g_file_lock;

[[noreturn]] void ThrowInOut(const char* what, const fs::path& path, int error) {
  throw TextFileError(what, path, error);
}

std::string Utf16LEBytes(std::u16string_view text) {
  std::string bytes(2 * text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    EncodeFixed16(bytes.data() + 2 * i, text[i]);
  }
  return bytes;
}

// True for an absolute path without empty, "." or ".." parts: its own
// normal form, as every chapter's path is (a final "/" aside, which the
// caller decides on).
bool IsNormalAbsolute(std::string_view path) {
  return path.starts_with('/') && path.find("//") == std::string_view::npos &&
         path.find("/./") == std::string_view::npos &&
         path.find("/../") == std::string_view::npos && !path.ends_with("/.") &&
         !path.ends_with("/..");
}

// The full path SaveTextFile writes to, after the checks that stand in for
// the Windows path rules.
std::string FullSavePath(const std::u16string& file_name) {
  if (file_name.find(u'\0') != std::u16string::npos) {
    throw SavePathError("Invalid characters in path");
  }
  if (!IsValidUtf16(file_name)) throw SavePathError("The path format is not supported");
  std::string full = ToUtf8(file_name);
  // Only paths that are not their own normal form are taken apart.
  if (!IsNormalAbsolute(full) || full.ends_with('/'))
    full = fs::absolute(fs::path(full)).lexically_normal().native();
  if (full.size() >= PATH_MAX) throw SavePathError("The specified path is too long");
  for (size_t start = 0; start < full.size();) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    if (end - start > NAME_MAX) throw SavePathError("The specified path is too long");
    start = end + 1;
  }
  return full;
}

// The bytes SaveTextFile puts into the file (see the table in the header).
std::string SavedBytes(const std::u16string& text, bool append, TextEncoding encoding) {
  if (append) {
    switch (encoding) {
      case TextEncoding::Ansi:
        return WideToAnsi(text, kCodePageAnsi);  // ends at the first NUL
      case TextEncoding::Utf16LE:
        return Utf16LEBytes(text);
      case TextEncoding::Recognise:
      case TextEncoding::Utf8:
        return ToUtf8(text);
    }
  }
  switch (encoding) {
    case TextEncoding::Ansi:
      return text.empty() ? std::string() : EncodeCodePage(text, kCodePageAnsi) + "\r\n";
    case TextEncoding::Utf16LE:
      return kUtf16LEMark +
             (text.empty() ? std::string() : Utf16LEBytes(text) + std::string("\r\0\n\0", 4));
    case TextEncoding::Recognise:
    case TextEncoding::Utf8:
      // Straight to UTF-8: a detour through the ANSI code page would turn
      // every character it lacks into "?".
      return kUtf8Mark + ToUtf8(text);
  }
  return {};
}

// The largest buffer a thread keeps for the next file it reads or writes.
constexpr size_t kKeptBufferLimit = 1 << 20;

// The bytes SaveTextFile writes, as SavedBytes gives them. A new UTF-8 file
// (every chapter text of an import) is encoded into a buffer the thread keeps
// for the next one, so that a chapter costs no allocation and no clearing of
// a buffer; other files and long texts go through `other`.
std::string_view SaveBuffer(const std::u16string& text, bool append, TextEncoding encoding,
                            std::string& other) {
  constexpr size_t kMark = sizeof kUtf8Mark - 1;
  const size_t need = kMark + MaxUtf8Size(text.size());
  const bool utf8 = encoding == TextEncoding::Utf8 || encoding == TextEncoding::Recognise;
  if (append || !utf8 || need > kKeptBufferLimit) {
    other = SavedBytes(text, append, encoding);
    return other;
  }
  thread_local std::string kept;
  if (kept.size() < need) kept.resize(need);
  std::memcpy(kept.data(), kUtf8Mark, kMark);
  return std::string_view(kept.data(), kMark + EncodeUtf8(text, kept.data() + kMark));
}

// The recognising load of a file's bytes: the chunked reader finds the
// encoding, and the text ends at its first NUL.
std::u16string RecognisedText(std::string bytes) {
  std::istringstream stream(std::move(bytes));
  TextFileReader reader(stream, kRecognisingChunkSize);
  reader.RecogniseEncoding();
  return DecodeCodePage(reader.ReadStringUntilChar('\0'), kCodePageAnsi);
}

// The text of a file's bytes: the encoding's own mark skipped, then decoded
// (see ReadStreamText).
std::u16string DecodeBytes(std::string_view body, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Recognise:
      return RecognisedText(std::string(body));
    case TextEncoding::Ansi:
      return DecodeCodePage(body, kCodePageAnsi);
    case TextEncoding::Utf16LE: {
      if (body.substr(0, 2) == kUtf16LEMark) body.remove_prefix(2);
      std::u16string text(body.size() / 2, u'\0');
      for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = DecodeFixed16(body.data() + 2 * i);
      }
      return text;
    }
    case TextEncoding::Utf8: {
      if (body.substr(0, 3) == kUtf8Mark) body.remove_prefix(3);
      std::u16string text;
      if (!FromUtf8Strict(body, text)) return {};
      return text;
    }
  }
  return {};
}

// The whole content of an open file; a failed read raises.
std::string ReadOpenFile(RegularFile& file) {
  std::string bytes;
  if (!file.ReadAll(bytes)) ThrowInOut("Cannot read file", file.path(), file.error());
  return bytes;
}

// The whole content of `path` when it is a regular file, read through one
// descriptor; nullopt when it counts as missing (a missing name, a folder,
// FIFO, socket or device), with `state` telling which. A name holding a NUL
// would be cut short at the system call and open another file, so it names
// no file. A file that is there but cannot be opened or read raises.
std::optional<std::string> ReadRegularFile(const std::u16string& file_name,
                                           RegularFile::State& state) {
  state = RegularFile::State::Missing;
  if (file_name.find(u'\0') != std::u16string::npos) return std::nullopt;
  RegularFile file(PathFromText(file_name));
  state = file.state();
  if (file.CountsAsMissing()) return std::nullopt;
  if (!file.IsOpen()) ThrowInOut("Cannot open file", file.path(), file.error());
  return ReadOpenFile(file);
}

// DecodeBytes of a file's bytes, handed over to the recognising load.
std::u16string TextOfFileBytes(std::string bytes, TextEncoding encoding) {
  return encoding == TextEncoding::Recognise ? RecognisedText(std::move(bytes))
                                             : DecodeBytes(bytes, encoding);
}

}  // namespace

SaveLock& FileLock() { return g_file_lock; }

std::u16string ReadStreamText(std::istream& stream, TextEncoding encoding) {
  stream.clear();
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  stream.seekg(0, std::ios::beg);
  std::string bytes;
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    stream.read(bytes.data(), size);
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
  }
  // The size may have grown since it was taken, or the stream may not tell
  // its size: read on to the real end.
  char more[4096];
  while (stream.read(more, sizeof more) || stream.gcount() > 0) {
    bytes.append(more, static_cast<std::size_t>(stream.gcount()));
  }

  return DecodeBytes(bytes, encoding);
}

bool LoadTextFileIfPresent(const std::u16string& file_name, TextEncoding encoding,
                           std::u16string& text) {
  text.clear();
  RegularFile::State state;
  std::optional<std::string> bytes = ReadRegularFile(file_name, state);
  if (!bytes) return false;
  text = TextOfFileBytes(std::move(*bytes), encoding);
  return true;
}

bool LoadTextFileIfPresent(RegularFile& file, TextEncoding encoding, std::u16string& text,
                           int ansi) {
  std::u16string_view view;
  const bool present = ViewTextFileIfPresent(file, encoding, view, ansi);
  text.assign(view);
  return present;
}

bool ViewTextFileIfPresent(RegularFile& file, TextEncoding encoding, std::u16string_view& text,
                           int ansi) {
  text = {};
  // The bytes and the text of every page an import reads go through
  // buffers the thread keeps; a huge file's are let go, the bytes on the
  // way out and the text (which the caller views) at the next call.
  thread_local std::string kept;
  thread_local std::u16string kept_text;
  struct LetGoOfHuge {
    ~LetGoOfHuge() {
      if (kept.capacity() > kKeptBufferLimit) std::string().swap(kept);
    }
  } let_go;
  if (kept_text.capacity() > kKeptBufferLimit / sizeof(char16_t)) std::u16string().swap(kept_text);
  if (file.CountsAsMissing()) return false;
  if (!file.IsOpen()) ThrowInOut("Cannot open file", file.path(), file.error());
  size_t length = 0;
  if (!file.ReadInto(kept, length)) ThrowInOut("Cannot read file", file.path(), file.error());
  // A file checked at the read may turn out no regular file there.
  if (file.CountsAsMissing()) return false;
  const std::string_view bytes(kept.data(), length);
  if (encoding == TextEncoding::Ansi) {
    text = DecodeCodePageInto(bytes, ansi, kept_text);
    return true;
  }
  kept_text = DecodeBytes(bytes, encoding);
  text = kept_text;
  return true;
}

std::u16string LoadTextFile(const std::u16string& file_name, TextEncoding encoding) {
  RegularFile::State state;
  std::optional<std::string> bytes = ReadRegularFile(file_name, state);
  if (encoding != TextEncoding::Recognise) {
    return bytes ? DecodeBytes(*bytes, encoding) : std::u16string();
  }
  // The recognising load opens the file without an existence check: no
  // file to read is an error.
  if (!bytes) {
    const fs::path name = PathFromText(file_name);
    if (state == RegularFile::State::NotRegular) {
      throw TextFileError(FileErrorText("Cannot open file", name, kNotRegularFileReason));
    }
    throw TextFileError(FileErrorText("Cannot open file", name, ENOENT));
  }
  return RecognisedText(std::move(*bytes));
}

namespace {

// Writes `bytes` into `fd`, just opened for `full`, and closes it. A file
// whose write fails is not left cut short: a new or overwritten file is
// removed (`remove`), an appended one cut back to what it held; the write's
// error then raises.
template <typename Remove>
void WriteAndClose(int fd, std::string_view bytes, bool append, const std::string& full,
                   const Remove& remove) {
  const int error = WriteAndCloseFile(fd, bytes, append);
  if (error != 0) {
    if (!append) remove();
    ThrowInOut("Cannot write file", fs::path(full), error);
  }
}

}  // namespace

std::string_view EncodeForSave(const std::u16string& text, TextEncoding encoding,
                               std::string& other) {
  return SaveBuffer(text, /*append=*/false, encoding, other);
}

bool SaveTextFile(const std::u16string& file_name, const std::u16string& text, bool append,
                  TextEncoding encoding) {
  if (file_name.empty()) ForceDir(file_name, kPathIsFile);  // raises for the empty name
  const std::string full = FullSavePath(file_name);
  std::string saved;
  const std::string_view bytes = SaveBuffer(text, append, encoding, saved);

  const FileSaveHold hold(FileLock(), full);
  // The folder usually exists (a book's chapters share one): the open tells
  // when it does not, and only then is it made.
  int fd = OpenForWriting(full, append);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    ForceDir(FromUtf8(full), kPathIsFile);
    fd = OpenForWriting(full, append);
  }
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      throw SavePathError("The specified path was not found");
    if (errno == ENAMETOOLONG) throw SavePathError("The specified path is too long");
    ThrowInOut("Cannot create file", fs::path(full), errno);
  }
  WriteAndClose(fd, bytes, append, full, [&full] { RemoveFile(full); });
  return true;
}

}  // namespace orvell::text
