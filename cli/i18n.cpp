#include "cli/i18n.h"

#include <libintl.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "platform/process.h"
#include "text/code_page.h"

namespace orvell::app {
namespace {

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The locale gettext reads for messages: LC_ALL, LC_MESSAGES, LANG.
std::string MessagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = Environment(name)) return value;
  }
  return {};
}

// "zh_CN.UTF-8@variant" -> "zh_CN".
std::string LanguageOf(const std::string& locale) {
  return locale.substr(0, locale.find_first_of(".@"));
}

}  // namespace

const char* Tr(const char* english) { return ::dgettext(kTextDomain, english); }

std::string Fill(std::string_view text, std::initializer_list<std::string_view> arguments) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}' && text[i + 1] >= '0' &&
        static_cast<std::size_t>(text[i + 1] - '0') < arguments.size()) {
      out += *(arguments.begin() + (text[i + 1] - '0'));
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

void SetUpTranslations(const std::string& locale_dir) {
  const std::string language = LanguageOf(MessagesLocale());
  // Every Chinese locale reads the Simplified Chinese catalog when there is
  // none of its own, rather than English.
  std::string languages = language;
  if (language.starts_with("zh") && language != "zh_CN") languages += ":zh_CN";
  const bool installed = std::setlocale(LC_MESSAGES, "") != nullptr;
  if (!installed) {
    // The locale is not installed. C.UTF-8 always is, and gettext reads
    // LANGUAGE under any locale but "C", so the language still counts.
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  if ((!installed || languages != language) && !language.empty() && language != "C" &&
      language != "POSIX") {
    SetEnvironmentIfUnset("LANGUAGE", languages);
  }
  // The C library's texts (the system's reason in an error message) come in
  // the character set of LC_CTYPE, and under "C" every Chinese character of
  // them would be a "?". Every text this program writes is UTF-8, so are
  // they; the character classes stay those of ASCII.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  ::bindtextdomain(kTextDomain, locale_dir.c_str());
  ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string LocaleDirBesideProgram() {
  const std::filesystem::path program = ProgramPath();
  if (program.empty()) return "/usr/share/locale";
  return (program.parent_path().parent_path() / "share/locale").lexically_normal().string();
}

std::string CodePageLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const char* value = Environment(name)) return value;
  }
  return {};
}

int DefaultCodePage(std::string_view locale) {
  const std::string language = LanguageOf(std::string(locale));
  for (const char* traditional : {"zh_TW", "zh_HK", "zh_MO", "zh-TW", "zh-HK", "zh-MO"}) {
    if (language == traditional) return text::kCodePageBig5;
  }
  return text::kCodePageGbk;
}

std::string TrFolderError(const std::string& message) {
  // The words of the core's folder errors, as it writes them, and theirs.
  // TRANSLATORS: each of these comes before a folder's path in quotes and
  // the system's reason.
  const std::pair<std::string_view, const char*> words[] = {
      {"Cannot create folder", Tr("Cannot create folder")},
      {"Cannot write to folder", Tr("Cannot write to folder")},
      {"Cannot open folder", Tr("Cannot open folder")},
      {"Cannot lock folder", Tr("Cannot lock folder")},
  };
  for (const auto& [english, translated] : words) {
    if (message.starts_with(std::string(english) + " \"")) {
      return translated + message.substr(english.size());
    }
  }
  return message;
}

}  // namespace orvell::app
