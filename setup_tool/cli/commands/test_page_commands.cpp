// kestrova-cli testpage NAME | selftest: the "Test Print" page.
#include "setup_tool/cli/cli_context.h"
#include "setup_tool/settings/test_pages.h"

namespace kestrova::cli {
namespace {

void AddTestPageCommands(CLI::App& app, CliContext& context) {
  std::string names;
  // Joined with blanks for the NAME help below, so a button added to kTestPageButtons shows up
  // there by itself.
  for (const TestPageButton& b : kTestPageButtons) names += (names.empty() ? "" : " ") + std::string(b.name);
  CLI::App* testpage = app.add_subcommand("testpage", "send a test page file");
  Describe(testpage, {{"testpage rec1", "--port COM2 --line 9600,n,8,1 testpage rec1", "--parallel LPT1 testpage barcode"},
                      LinkFailures()});
  // Shared because parsing fills the string and the callback reads it, both after this function
  // has returned; a local string would be gone by then.
  auto name = std::make_shared<std::string>();
  testpage
      ->add_option("NAME", *name,
                   "one of " + names + " (the window's control names, e.g. test_rec1, work too)")
      ->required()
      ->check(CLI::Validator(
          [](std::string& v) -> std::string {
            // An empty string tells CLI11 that the value is accepted; other text becomes the error
            // it shows.
            return FindTestPageButton(v) ? "" : "unknown test page \"" + v + "\"";
          },
          "", "test page"));
  testpage->callback([&context, name] {
    context.DoOnPrinter([&context, name] {
      // No null check is needed: the validator did the same lookup on the same text, and CLI11
      // runs callbacks only after validation has passed.
      const TestPageButton* button = FindTestPageButton(*name);
      return context.Run([&](PrinterLink& link) { return SendTestPageFile(link, context.Root(), button->file); });
    });
  });

  CLI::App* selftest = app.add_subcommand("selftest", "make the printer print its own test page (ESC 0x88)");
  Describe(selftest, {{"selftest", "--port COM2 selftest"}, LinkFailures({FailureKind::NothingDone})});
  selftest->callback([&context] { context.DoOnPrinter([&context] { return context.Run(SendSelfTestPage); }); });
}

const CommandGroupRegistration kTestPages{20, "testpage", &AddTestPageCommands};

}  // namespace
}  // namespace kestrova::cli
