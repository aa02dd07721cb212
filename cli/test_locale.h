// For the command line's tests: the locale variables set for one scope.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/i18n.h"
#include "text/code_page.h"

namespace orvell::app::testing {

// Sets LC_ALL to `locale` (the other locale variables and LANGUAGE unset)
// and chooses the translations for it; at its end the variables come back,
// the translations are chosen again and the code page is 936 again.
class LocaleScope {
 public:
  explicit LocaleScope(const std::string& locale) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("LC_ALL", locale.c_str(), 1);
    SetUpTranslations(LocaleDirBesideProgram());
  }
  ~LocaleScope() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    SetUpTranslations(LocaleDirBesideProgram());
    text::SetAnsiCodePage(text::kCodePageGbk);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG", "LANGUAGE"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace orvell::app::testing
