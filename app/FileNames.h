// File names as the window handles them: bytes, as the command line takes them. A name that is not
// valid UTF-8 is carried in a QString with each stray byte as U+DC80 + byte (common/Narrow.h), so
// that it opens the same file; it is shown with that byte written as "\xFF", never as U+FFFD.
//
// Also: the file names of a drop, taken from the raw bytes of its URI list; the one identity of a
// listed file (device and inode, or the canonical path of a file that does not exist); and the
// names the file dialogs return, mapped back to the bytes on disk where Qt's dialog decoded them
// with loss. Pure functions over their arguments and the file system, safe on any thread.
// Tested by tests/app/file_names_test.cpp.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quillmere {

// `path` as shown: each U+DC80..U+DCFF unit (a byte that is not UTF-8) becomes "\x" and two
// upper-case hex digits; any other lone surrogate becomes "\u" and four hex digits. Everything
// else is unchanged.
[[nodiscard]] QString displayPath(const QString& path);

// The local file paths of a text/uri-list, in order: lines of "file:" URIs with an empty host,
// "localhost" or this machine's name, percent-decoded to bytes and then to a path (invalid UTF-8
// kept byte for byte). Comment lines ("#"), blank lines and other URIs are left out.
[[nodiscard]] QStringList pathsFromUriList(const QByteArray& uriList);

// What makes two listed paths the same file: "i:" device ":" inode of the file the path names
// (links followed) when it exists; otherwise "p:" and the canonical path (absolute, "." and ".."
// and links of the existing part resolved). Case is kept: names that differ in case only are
// different files. A path that cannot be converted to bytes is its own identity ("s:" + path).
[[nodiscard]] QString fileIdentity(const QString& path);

// A path chosen in a file dialog, with the bytes it has on disk. A dialog that decoded a name
// which is not UTF-8 shows U+FFFD in its place; when the path as given does not exist, each of
// its components that does not exist is looked up in its directory among the names that decode
// to the same text, and taken when exactly one does. Otherwise the path is returned as it is.
[[nodiscard]] QString recoverDialogPath(const QString& path);

}  // namespace quillmere
