// The command line of every program of the toolkit: CLI11 (subcommands, typed
// and validated options, generated --help) with one way of reporting bad use:
//
//   tovek-reg: set needs KEY NAME DATA
//   Usage: tovek-reg set [OPTIONS] KEY NAME DATA
//   Run 'tovek-reg set --help' for more information.
//
// on standard error, exit status 2. --help shows the help of the command it
// follows on standard output, exit status 0.
//
//   tovek::CommandLine cli("tovek-reg", "Reads and edits the registry file.");
//   CLI::App* set = cli.App().add_subcommand("set", "set a value");
//   set->add_option("KEY", key, "...")->required();
//   if (auto status = cli.Parse(argc, argv)) return *status;
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovek {

inline constexpr int kExitBadUse = 2;

class CommandLine {
 public:
  CommandLine(std::string program, std::string description)
      : app_(std::move(description), program), formatter_(std::make_shared<CLI::Formatter>()) {
    formatter_->column_width(28);
    app_.formatter(formatter_);
    // Options are "--name" and "-n" on every platform: a "/..." argument is a
    // path, also where CLI11 would read it as a Windows option.
    app_.allow_windows_style_options(false);
  }

  CLI::App& App() { return app_; }

  // With subcommands: running without one is bad use ("no command given").
  void RequireCommand() { requireCommand_ = true; }

  // Parses argv. Nothing when the program goes on; otherwise the status to
  // exit with (help shown, or bad use reported).
  std::optional<int> Parse(int argc, const char* const* argv) {
    AllowExtras(app_);
    try {
      app_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      std::fputs(app_.help().c_str(), stdout);
      return 0;
    } catch (const CLI::CallForAllHelp&) {
      std::fputs(app_.help("", CLI::AppFormatMode::All).c_str(), stdout);
      return 0;
    } catch (const CLI::RequiredError& e) {
      const CLI::App& at = Selected();
      const std::string wanted = RequiredArguments(at);
      return BadUse(&at == &app_ || wanted.empty() ? std::string(e.what()) : at.get_name() + " needs " + wanted);
    } catch (const CLI::ParseError& e) {
      return BadUse(e.what());
    }
    const CLI::App& at = Selected();
    for (const CLI::App* app = &at; app; app = app->get_parent()) {
      const std::vector<std::string> extras = app->remaining();
      if (extras.empty()) continue;
      const std::string& first = extras.front();
      if (first.size() > 1 && first[0] == '-') return BadUse("unknown option \"" + first + "\"");
      if (app == &app_ && &at == &app_ && app_.get_subcommands([](const CLI::App*) { return true; }).size() > 0)
        return BadUse("unknown command \"" + first + "\"");
      return BadUse("unexpected argument \"" + first + "\"");
    }
    if (requireCommand_ && &at == &app_) return BadUse("no command given");
    return std::nullopt;
  }

  // Reports bad use found after parsing (a check CLI11 cannot make), in the
  // same style, for the command that was given. Returns kExitBadUse.
  int BadUse(const std::string& what) const {
    const CLI::App& at = Selected();
    const std::string path = CommandPath(at);
    std::string usage = formatter_->make_usage(&at, path);
    if (usage.rfind("\n", 0) == 0) usage.erase(0, 1);  // the formatter starts with a blank line
    std::fprintf(stderr, "%s: %s\n%sRun '%s --help' for more information.\n", app_.get_name().c_str(), what.c_str(),
                 usage.c_str(), path.c_str());
    return kExitBadUse;
  }

 private:
  static void AllowExtras(CLI::App& app) {
    app.allow_extras();
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) AllowExtras(*sub);
  }

  // The innermost command given on the line (the program itself when none).
  const CLI::App& Selected() const {
    const CLI::App* at = &app_;
    for (;;) {
      const std::vector<const CLI::App*> given = at->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
      if (given.empty()) return *at;
      at = given.front();
    }
  }

  std::string CommandPath(const CLI::App& at) const {
    std::string path = at.get_name();
    for (const CLI::App* up = at.get_parent(); up; up = up->get_parent()) path = up->get_name() + " " + path;
    return path;
  }

  // "KEY NAME DATA": the required positional arguments of a command.
  static std::string RequiredArguments(const CLI::App& at) {
    std::string names;
    for (const CLI::Option* option :
         at.get_options([](const CLI::Option* o) { return o->get_positional() && o->get_required(); })) {
      if (!names.empty()) names += ' ';
      names += option->get_name();
    }
    return names;
  }

  CLI::App app_;
  std::shared_ptr<CLI::Formatter> formatter_;
  bool requireCommand_ = false;
};

}  // namespace tovek
