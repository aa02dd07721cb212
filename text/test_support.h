// Helpers shared by the text library's tests.
#pragma once

#include "text/code_page.h"

namespace orvell::text {

// Switches the ANSI code page for one scope and puts the old one back.
class AnsiCodePageGuard {
 public:
  explicit AnsiCodePageGuard(int code_page) : old_code_page_(AnsiCodePage()) {
    SetAnsiCodePage(code_page);
  }
  ~AnsiCodePageGuard() { SetAnsiCodePage(old_code_page_); }
  AnsiCodePageGuard(const AnsiCodePageGuard&) = delete;
  AnsiCodePageGuard& operator=(const AnsiCodePageGuard&) = delete;

 private:
  int old_code_page_;
};

}  // namespace orvell::text
