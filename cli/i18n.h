// The command line's own texts in the user's language, with GNU gettext
// (text domain "orvell-convert", catalogs in po/, installed as
// share/locale/<lang>/LC_MESSAGES/orvell-convert.mo). English is the text in
// the source and the default. The log lines are not translated: they are the
// same in every language, and the window shows them as they are.
//
// Also the ANSI code page that follows the user's locale, as a Windows
// system's did: Traditional Chinese (Taiwan, Hong Kong, Macau) reads Big5
// pages (950), every other locale GBK pages (936).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvell::app {

inline constexpr char kTextDomain[] = "orvell-convert";

// The translation of `english` in the language chosen by SetUpTranslations
// (the text itself when there is none). xgettext finds the texts by this
// name (po/POTFILES, --keyword=Tr).
const char* Tr(const char* english);

// `text` with "{0}", "{1}", ... replaced by the arguments in that order of
// the list; other braces stay.
std::string Fill(std::string_view text, std::initializer_list<std::string_view> arguments);

// A message of the import core about a folder ("Cannot create folder
// \"<path>\". <reason>" and the like, platform/file_io.h) with its fixed English
// words in the user's language; the path and the system's reason stay as
// they are. Any other message comes back unchanged.
std::string TrFolderError(const std::string& message);

// Chooses the messages' language from the environment (LC_ALL, LC_MESSAGES,
// LANG and LANGUAGE, as gettext reads them) and binds the catalogs in
// `locale_dir`. A locale that is not installed on the system still chooses
// its language: the messages then come in that language's catalog (through
// LANGUAGE, when that is not set already). Any Chinese locale (zh_TW, zh_HK,
// zh_SG, ...) falls back to the zh_CN catalog, so a run speaks one language:
// Chinese under a Chinese locale, English under any other. LC_MESSAGES is
// set from the locale and LC_CTYPE to C.UTF-8 (the C library's reasons in
// UTF-8, whatever the locale); numbers and dates are written as before. Call
// once, before any thread starts, or again from a test between runs.
void SetUpTranslations(const std::string& locale_dir);

// share/locale beside the running program's bin folder: the installed
// catalogs for /usr/bin/orvell-convert, and the build's own for a program in
// <build>/app/ (the build writes them to <build>/share/locale).
std::string LocaleDirBesideProgram();

// The locale name that decides the code page: the first set of LC_ALL,
// LC_CTYPE and LANG; empty when none is.
std::string CodePageLocale();

// 950 for a Traditional Chinese locale (zh_TW, zh_HK, zh_MO, with any
// encoding or modifier, also spelled with "-"), 936 for every other.
int DefaultCodePage(std::string_view locale);

}  // namespace orvell::app
