// Helpers shared by the text library's tests.
#pragma once

#include "text/code_page.h"

namespace orvell::text {

// Switches the ANSI code page for one scope and puts the old one back.
class AnsiCodePageGuard {
 public:
  explicit AnsiCodePageGuard(int codePage) : FOld(AnsiCodePage()) { SetAnsiCodePage(codePage); }
  ~AnsiCodePageGuard() { SetAnsiCodePage(FOld); }
  AnsiCodePageGuard(const AnsiCodePageGuard&) = delete;
  AnsiCodePageGuard& operator=(const AnsiCodePageGuard&) = delete;

 private:
  int FOld;
};

}  // namespace orvell::text
