// Whole text files to and from UTF-16 strings, in an encoding the caller
// selects:
//
//   TextEncoding  LoadTextFile                          SaveTextFile
//   Recognise     recognising load (TextFileReader)     as Utf8
//   Ansi          ANSI code page, no mark               ANSI code page, no mark
//   Utf16LE       UTF-16LE, FF FE skipped if present    UTF-16LE, FF FE when overwriting
//   Utf8          UTF-8, EF BB BF skipped if present    UTF-8, EF BB BF when overwriting
//
// The import loads pages with Ansi and saves chapter files with Utf8. Bytes a
// file holds after SaveTextFile (text "ab\r\ncd"):
//
//   Utf8, overwrite      EF BB BF 61 62 0D 0A 63 64        (no line break added)
//   Ansi, overwrite      61 62 0D 0A 63 64 0D 0A           (empty text: empty file)
//   Utf16LE, overwrite   FF FE 61 00 62 00 ... 64 00 0D 00 0A 00 (empty: FF FE)
//   any, append          the text's bytes alone: no mark, no line break;
//                        Ansi cuts the text at its first NUL
//
// Saving with UTF-8 keeps every character of the text, overwriting as well as
// appending. The ANSI code page is the setting of code_page.h; characters it
// lacks are written as "?" and undefined bytes read as U+FFFD.
//
// File names: only "/" separates folders; on Linux "\" is a character of a
// name like any other (as in ForceDir), so every step names the same file. A
// relative name is taken from the current working directory. Only regular
// files are read: a folder, FIFO, socket or device counts as missing, and a
// file is opened once, without blocking, and checked on the open descriptor.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file_io.h"
#include "text/save_lock.h"

namespace orvell {
class RegularFile;
}

namespace orvell::text {

// A file that exists but cannot be opened or read, or cannot be created,
// opened for writing or written. what() is "Cannot open file \"<name>\". "
// (or "Cannot create file", "Cannot read file", "Cannot write file")
// followed by the system's own description of the error; error() is the
// errno behind it.
class TextFileError : public FileError {
 public:
  using FileError::FileError;
};

// A file name SaveTextFile refuses before it writes. Linux's limits stand in
// for the Windows ones:
//   "The specified path is too long"   full path of PATH_MAX (4096) bytes or
//                                      more in UTF-8, or a name of more than
//                                      NAME_MAX (255) bytes
//   "The path format is not supported" the name is not valid UTF-16 (a lone
//                                      surrogate has no file-system spelling)
//   "Invalid characters in path"       the name holds a NUL character
//   "The specified path was not found" the folder is missing (after ForceDir
//                                      only when creating it failed)
class SavePathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The encoding of a whole text file (the table above).
enum class TextEncoding { Recognise, Ansi, Utf16LE, Utf8 };

// The process-wide save lock (save_lock.h). SaveTextFile holds the lock of
// the file it writes, so saves of different files run at once and saves of
// one file wait for each other.
SaveLock& FileLock();

// Recognise: the recognising load; the file is opened without an existence
// check, so a missing file (or one that is not a regular file) raises
// TextFileError; the text ends at its first NUL and every CR LF comes back as
// LF. Any other encoding: a missing file, or a folder, FIFO, socket or device,
// gives ""; a file that exists but cannot be opened or read raises
// TextFileError. Takes no lock.
std::u16string LoadTextFile(const std::u16string& file_name, TextEncoding encoding);

// LoadTextFile for a caller that must tell a missing file from an empty one:
// false, with `text` empty, when the file counts as missing (for every
// encoding, Recognise included); otherwise true with the text LoadTextFile
// gives. Raises as LoadTextFile does for a file that cannot be opened or read.
bool LoadTextFileIfPresent(const std::u16string& file_name, TextEncoding encoding,
                           std::u16string& text);

// LoadTextFileIfPresent for a file the caller has opened itself (for
// instance refusing links, to check one before it is followed): false, with
// `text` empty, when it counts as missing (before the read, or at it for a
// file checked AtRead); true with the text read from
// where its descriptor stands when it is open; TextFileError "Cannot open
// file" for any other state (the open's error, ELOOP for an unresolved
// link) and "Cannot read file" when a read fails, naming the file.
//
// `ansi` is the code page TextEncoding::Ansi stands for: kCodePageAnsi (0),
// the process-wide one, unless the caller knows the file's own (a book's
// pages, page_code_page.h).
bool LoadTextFileIfPresent(RegularFile& file, TextEncoding encoding, std::u16string& text,
                           int ansi = 0);

// LoadTextFileIfPresent for the pages of an import: the text goes into a
// buffer the thread keeps, and `text` views it until this thread's next
// call; a page then costs no allocation and no clearing.
bool ViewTextFileIfPresent(RegularFile& file, TextEncoding encoding, std::u16string_view& text,
                           int ansi = 0);

// Writes or appends `text` in one write; creates the file's folder and
// missing parents (ForceDir) when the file cannot be opened because its
// folder is missing, then opens again. Returns true; every failure raises
// (SavePathError, TextFileError, or ForceDir's error for an empty name). A
// write that fails leaves no cut text behind: the file it created or
// overwrote is removed, the file it appended to is cut back to its length
// before. While it writes it holds the lock of this file (FileLock, by its
// absolute path), and it releases it on every path.
bool SaveTextFile(const std::u16string& file_name, const std::u16string& text, bool append,
                  TextEncoding encoding);

// The bytes SaveTextFile writes when it overwrites a file with `text` in
// `encoding` (the table above), for a caller that writes them itself. A
// UTF-8 text of ordinary size is encoded into a buffer the thread keeps,
// valid until this thread's next call; any other goes to `other`, which the
// result then views.
std::string_view EncodeForSave(const std::u16string& text, TextEncoding encoding,
                               std::string& other);

// Reads the stream from position 0 to its end and decodes it. When the bytes
// start with the encoding's own mark (EF BB BF for UTF-8, FF FE for UTF-16LE,
// none for ANSI) the mark is skipped. UTF-8 is strict: bytes that are not
// valid UTF-8 give "" for the whole text. UTF-16LE drops an odd last byte.
// The ANSI code page never fails. Read errors propagate when the stream has
// badbit exceptions on. Recognise reads the bytes as LoadTextFile does.
std::u16string ReadStreamText(std::istream& stream, TextEncoding encoding);

}  // namespace orvell::text
