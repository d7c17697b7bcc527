// kestrova-cli codepage show | set ROW NAME [POSITION] | download,
// font build [--out FILE], compound download FILE: the "Font Setting" page.
//
// The window edits the six rows on its page and saves them only when a
// download has finished; on the command line "codepage set" keeps the edited
// table beside the stored one (Codepage.pending) until "codepage download"
// has finished, which then stores it.
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>

#include "setup_tool/cli/cli_context.h"
#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/compound_font.h"
#include "setup_tool/fonts/font_image.h"

namespace kestrova::cli {
namespace {

namespace fs = std::filesystem;

// Offers the code page table, the font data image and the compound fonts as three command groups.
// NextTable gives "codepage download", "font build" and "codepage set" the same starting table, so
// a build shows what a download would send. "codepage set" writes its edit to the pending file,
// and a finished download removes that file if it still holds what was sent. Both steps take the
// lock from LockCodePageTables. Option values live in shared pointers because the callbacks run
// during parsing, after the Add functions have returned.
bool HasPending(const tovek::DataRoot& root) { return fs::exists(root.Resolve(kPendingTablePath)); }

// The table the next download sends: the pending one, else the stored one.
// A file that does not read whole has said why (the rows it lacks show the
// default rows).
CodePageTable NextTable(const tovek::DataRoot& root) {
  CodePageTable table = DefaultCodePageTable();
  // The choice is made anew at each call, so edits add up: "set 3 PC858 19" followed by "set 2nd
  // PC865" reads the first edit back from the pending file and leaves both in it.
  const char* path = HasPending(root) ? kPendingTablePath : kCodePageTablePath;
  // A failed read is only reported; the caller still gets a full table and goes on with it.
  if (const tovek::Status read = ReadCodePageTable(root, table, path); !read) {
    std::cerr << "kestrova-cli: " << read.error().Text() << "\n";
  }
  return table;
}

void ShowTable(const char* heading, const CodePageTable& table) {
  // std::left stays in force for the rows below, while each setw holds only for the next item,
  // which is why the widths are repeated per column.
  std::cout << heading << "\n" << std::left << "  " << std::setw(6) << "No." << std::setw(6) << "Pos."
            << "Code Page Table\n";
  for (int r = 0; r < kCodePageRowCount; ++r) {
    std::cout << "  " << std::setw(6) << kCodePageRowCaptions[r] << std::setw(6) << table[r].position
              << table[r].name << "\n";
  }
}

// ROW as the window numbers its "Change Table" buttons (0 to 5) or as its
// row captions (1st to 6th).
CLI::Validator RowChoice() {
  // Used as a transform, so it rewrites the text before it is converted to int. The two ways of
  // naming a row differ by one: "2nd" becomes "1", while a plain "2" stays 2 and means the 3rd
  // row.
  return CLI::Validator(
      [](std::string& value) -> std::string {
        for (int r = 0; r < kCodePageRowCount; ++r) {
          if (value == std::to_string(r) || value == kCodePageRowCaptions[r]) {
            value = std::to_string(r);
            return "";
          }
        }
        // An empty return accepts the value; any other text is the error that the parser reports.
        return "ROW must be 0 to 5 (or 1st to 6th), not \"" + value + "\"";
      },
      "0..5|1st..6th", "row");
}

void AddCodePageCommands(CLI::App& app, CliContext& context) {
  CLI::App* codepage = app.add_subcommand("codepage", "the code page table (Codepage) and the font data download");
  codepage->require_subcommand(1);

  CLI::App* show = codepage->add_subcommand("show", "show the stored table, a pending one and the model name");
  Describe(show, {{"codepage show"}, RootFailures()});
  show->callback([&context] {
    context.Do([&context] {
      if (!context.Prepare()) return context.PrepareExitCode();
      // Reads the stored table directly instead of through NextTable, which would prefer the
      // pending one; that way both can be listed one after the other.
      CodePageTable stored = DefaultCodePageTable();
      if (const tovek::Status read = ReadCodePageTable(context.Root(), stored); !read) {
        std::cerr << "kestrova-cli: " << read.error().Text() << "\n";
      }
      ShowTable("Stored code page table (the printer's since the last download):", stored);
      if (HasPending(context.Root())) ShowTable("Pending (sent by the next \"codepage download\"):", NextTable(context.Root()));
      const tovek::Result<std::string> model = ReadModelName(context.Root());
      if (!model) std::cerr << "kestrova-cli: the model name " << model.error().Text() << "\n";
      // A model name that cannot be read prints as "" and the command still ends with kExitOk; the
      // reason has gone to the error output.
      std::cout << "Model name: \"" << model.value_or("") << "\"\n";
      return kExitOk;
    });
  });

  CLI::App* set = codepage->add_subcommand(
      "set", "put code page NAME (the file NAME.CP of the code page folder) into row ROW, optionally at POSITION "
             "(the n of ESC t n; row 0 keeps its position); the table goes to the printer with \"codepage download\"");
  Describe(set, {{"--yes codepage set 3 PC858 19", "codepage set 2nd PC865   (asks \"Are you sure to Load ?\")"},
                 RootFailures({FailureKind::Cancelled, FailureKind::Refused})});
  // The options are bound to the objects behind these pointers, and the callback's copies of the
  // pointers keep them alive until the parsed values are used.
  auto row = std::make_shared<int>(0);
  auto name = std::make_shared<std::string>();
  // Kept as text so that empty can mean "not given", in which case the row keeps the position it
  // had.
  auto position = std::make_shared<std::string>();
  set->add_option("ROW", *row, "the row, 0 to 5 (or 1st to 6th)")->required()->transform(RowChoice());
  set->add_option("NAME", *name, "the code page's name, e.g. PC858")->required();
  set->add_option("POSITION", *position, "its ESC t number, 0 to 255");
  set->callback([&context, row, name, position] {
    context.Do([&context, row, name, position] {
      if (!context.Prepare()) return context.PrepareExitCode();
      // A returned value is the exit code of a declined question; an empty optional means go on.
      // The question comes before the checks on NAME, so a wrong name is refused only after it.
      if (auto cancelled = context.ConfirmLoad()) return *cancelled;
      const tovek::DataRoot& root = context.Root();
      // A name is that of a file NAME.CP in the code page folder itself.
      const fs::path folder = root.Resolve(kCodePageFolder);
      // Keeps NAME a single file name inside the folder. Both separators are tested on every
      // platform: "../PC858" fails for its slash, ".." by its own test, and a dot within a name is
      // allowed.
      if (name->empty() || *name == "." || *name == ".." || name->find_first_of("/\\") != std::string::npos)
        return context.Finish(Fail(context.Ui(), FailureKind::Refused,
                                   "\"" + *name + "\" is not a code page name: a name is that of a file NAME.CP in " +
                                       folder.string()));
      const fs::path file = root.Resolve(CodePageFilePath(*name));
      // A folder of that name does not count. Only the file's presence is tested here; its
      // contents are not read.
      if (!fs::is_regular_file(file))
        return context.Finish(Fail(context.Ui(), FailureKind::File, "No code page file " + file.string()));
      // The comparison is of text, so "0" is accepted for the 1st row but "00" is refused.
      if (*row == 0 && !position->empty() && *position != "0")
        return context.Finish(Fail(context.Ui(), FailureKind::Refused,
                                   "The 1st row's position stays 0 (the printer's default code page)"));
      // Read, changed and written back under the table's lock: a change that
      // another program makes meanwhile is read first, never written over.
      tovek::FileChangeLock lock;
      // The lock object lives until the callback returns, so it spans the read, the change, the
      // check and the write below.
      if (const tovek::Status locked = LockCodePageTables(root, lock); !locked)
        return context.Finish(Fail(context.Ui(), FailureKind::File,
                                   "The code page table cannot be saved: " + locked.error().Text()));
      CodePageTable table = NextTable(root);
      // For "set 3 PC858 19", table[3], shown as the 4th row, gets the name PC858 and the position
      // 19; the other five rows stay as read.
      table[*row].name = *name;
      if (!position->empty()) table[*row].position = *position;
      // The whole table is checked, not just the changed row, and before the write, so a refused
      // edit leaves the pending file as it was.
      if (const auto fault = CheckCodePagePositions(table))
        return context.Finish(Fail(context.Ui(), FailureKind::Refused, *fault));
      if (const tovek::Status written = WriteCodePageTable(root, table, kPendingTablePath); !written)
        return context.Finish(Fail(context.Ui(), FailureKind::File, written.error().Text()));
      ShowTable("Pending (sent by the next \"codepage download\"):", table);
      return kExitOk;
    });
  });

  CLI::App* download =
      codepage->add_subcommand("download", "build the font data image from the table and download it (FS C7)");
  Describe(download, {{"codepage download", "--parallel LPT1 codepage download"},
                      LinkFailures({FailureKind::NoAnswer, FailureKind::WrongAnswer, FailureKind::NoRestart,
                                    FailureKind::Refused})});
  download->callback([&context] {
        context.DoOnPrinter([&context] {
          if (!context.Prepare()) return context.PrepareExitCode();
          const tovek::DataRoot& root = context.Root();
          // Read once, before the link job starts: a "codepage set" made during the transfer does
          // not alter what is being sent.
          const CodePageTable table = NextTable(root);
          const std::string model = ReadModelName(root).value_or("");
          return context.Run([&](PrinterLink& link) {
            JobResult result = DownloadFontData(link, root, table, model);
            // The pending table is the stored one now, unless a "codepage set"
            // changed it during the download: then it waits for the next one.
            if (!result.Ok() || !HasPending(root)) return result;
            // Taken only now, for the comparison and the removal, so that no "codepage set" can
            // write the file between the two.
            tovek::FileChangeLock lock;
            // The printer already has the data, so a failed lock does not turn the result into a
            // failure. The pending file remains and the next download sends it again.
            if (const tovek::Status locked = LockCodePageTables(root, lock); !locked) {
              std::cerr << "kestrova-cli: the pending code page table stays: " << locked.error().Text() << "\n";
              return result;
            }
            // Starting from the default rows, as NextTable does, matters for a file that lacks
            // rows: the gaps are filled alike both times and the tables still compare equal.
            CodePageTable pending = DefaultCodePageTable();
            (void)ReadCodePageTable(root, pending, kPendingTablePath);  // read as the download read it
            // If row 3 was sent as PC858 and a "codepage set" made it PC865 meanwhile, the tables
            // differ and the file stays.
            if (pending == table) fs::remove(root.Resolve(kPendingTablePath));
            return result;
          });
        });
      });
}

void AddFontCommands(CLI::App& app, CliContext& context) {
  CLI::App* font = app.add_subcommand("font", "the font data image");
  font->require_subcommand(1);
  CLI::App* build = font->add_subcommand(
      "build", "build the font data image from the table (as \"codepage download\" would send it) without sending it; "
               "it is written to the build copy \"Codepage Table/test\"");
  Describe(build, {{"font build", "font build --out image.bin"}, RootFailures({FailureKind::Refused})});
  auto out = std::make_shared<std::string>();
  build->add_option("--out", *out, "also write the image to this file");
  build->callback([&context, out] {
    context.Do([&context, out] {
      if (!context.Prepare()) return context.PrepareExitCode();
      const tovek::DataRoot& root = context.Root();
      const CodePageTable table = NextTable(root);
      // Checked before BuildFontImage is called, so a refused table starts no build.
      if (const auto fault = CheckCodePagePositions(table))
        return context.Finish(Fail(context.Ui(), FailureKind::Refused, *fault));
      const tovek::Result<FontImage> image = BuildFontImage(root, table, ReadModelName(root).value_or(""));
      if (!image) return context.Finish(Fail(context.Ui(), FailureKind::File, image.error().Text()));
      std::string written = root.Resolve(kBuildCopyPath).string();
      if (!out->empty()) {
        // Binary mode keeps the image's bytes unchanged where text mode would translate line ends;
        // trunc replaces an existing file instead of leaving its tail.
        std::ofstream file(*out, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(image->data()), std::streamsize(image->size()));
        // Closing first flushes the buffer, so the single test that follows covers a failed open,
        // write or flush.
        file.close();
        if (!file) return context.Finish(Fail(context.Ui(), FailureKind::File, "Cannot write " + *out));
        written += " and " + *out;
      }
      std::cout << "Font data image of " << image->size() << " bytes written to " << written << "\n";
      return kExitOk;
    });
  });
}

void AddCompoundCommands(CLI::App& app, CliContext& context) {
  CLI::App* compound = app.add_subcommand("compound", "the compound-word (double-byte) fonts");
  compound->require_subcommand(1);
  std::string names;
  // The separator is left out before the first name, so two names A and B give "A, B".
  for (const CompoundFontFile& f : kCompoundFontFiles) names += (names.empty() ? "" : ", ") + std::string(f.name);
  CLI::App* download = compound->add_subcommand(
      "download", "download a compound font file (FS C9) over the serial link, every block answered; its name says "
                  "its character set: " + names);
  Describe(download, {{"--yes compound download ex_Korean.code", "--port COM2 --yes compound download ~/fonts/ex_Big5.code"},
                      LinkFailures({FailureKind::NoAnswer, FailureKind::Cancelled, FailureKind::NothingDone})});
  auto file = std::make_shared<std::string>();
  download->add_option("FILE", *file, "the font file; a bare name is looked for in the code page folder")->required();
  download->callback([&context, file] {
    context.DoOnPrinter([&context, file] {
      if (!context.Prepare()) return context.PrepareExitCode();
      if (auto cancelled = context.ConfirmLoad()) return *cancelled;
      std::string path = *file;
      // Only a bare name that does not exist in the current folder is looked for in the code page
      // folder. "ex_Big5.code" lying in the current folder is taken from there, and
      // "fonts/ex_Big5.code" is used as given even if it is missing.
      if (fs::path(path).parent_path().empty() && !fs::exists(path))
        path = (context.Root().Resolve(kCodePageFolder) / path).string();
      return context.Run([&](PrinterLink& link) { return DownloadCompoundFont(link, context.Root(), path); });
    });
  });
}

// Nothing here calls the Add functions directly; their addresses are handed over in these objects,
// so a group without one would not be offered from this code.
const CommandGroupRegistration kCodePage{40, "codepage", &AddCodePageCommands};
const CommandGroupRegistration kFont{41, "font", &AddFontCommands};
const CommandGroupRegistration kCompound{42, "compound", &AddCompoundCommands};

}  // namespace
}  // namespace kestrova::cli
