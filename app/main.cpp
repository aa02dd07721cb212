// orvell-convert: command-line entry point. The import itself is still being
// built; for now the tool reports what it can do.
#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
  CLI::App app{"orvell-convert: imports a source-reader library into the target reader's library"};
  app.set_version_flag("--version", "orvell-convert 0.1.0");
  app.allow_extras();
  CLI11_PARSE(app, argc, argv);
  std::cout << "orvell-convert 0.1.0\n"
               "Built so far: the build, test and CI foundation.\n"
               "Coming: list SOURCE, convert SOURCE TARGET, inspect CATALOG, and the window.\n";
  return 0;
}
