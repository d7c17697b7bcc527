// Persistence of the virtual printer's non-volatile memory in a folder: one
// raw file per stored image (NV images and graphics by key code each in one)
// and a small text file for the rest.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/raw_file.h"
#include "simulator/printer_state.h"

namespace tovek::vprinter {
namespace {

namespace fs = std::filesystem;

// A file that doesn't exist is no error: it leaves `out` empty, which is how an item that was
// never stored reads. This mirrors WriteFile, where an empty vector leaves no file. The vector is
// cleared first, so nothing from an earlier load survives.
Status ReadFile(const fs::path& path, std::vector<uint8_t>* out) {
  out->clear();
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  Status read = ReadWholeFile(path, out);
  if (!read) return read.error().About("cannot read " + read.error().subject);
  return {};
}

// Writes through a temporary file and a rename so that a crash never leaves a
// half-written image behind. An empty vector removes the file.
Status WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (bytes.empty()) {
    fs::remove(path, ec);
    return {};
  }
  // The temporary file sits in the same folder as its target, so the rename stays within one file
  // system and replaces the old file in one step.
  fs::path tmp = path;
  tmp += ".tmp";
  {
    // The inner scope closes the stream before the rename below.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Pushes the buffered bytes out now, so that a failed write shows in the stream's state while
    // the old file is still in place.
    out.flush();
    if (!out) return Error{{}, "cannot write " + tmp.string(), std::strerror(errno)};
  }
  fs::rename(tmp, path, ec);
  if (ec) return Error{{}, "cannot rename " + tmp.string() + " to " + path.string(), ec.message()};
  return {};
}

// Layout: one count byte, then per image its width and height (two bytes each, low byte first) and
// its raster. One image of x = 2, y = 3 takes 1 + 4 + 8 * 2 * 3 = 53 bytes. No images give no
// bytes, so that saving them removes the file.
std::vector<uint8_t> EncodeLogos(const std::vector<NvLogo>& logos) {
  std::vector<uint8_t> out;
  if (logos.empty()) return out;
  out.push_back(static_cast<uint8_t>(logos.size()));
  for (const NvLogo& logo : logos) {
    out.push_back(static_cast<uint8_t>(logo.widthBytes & 0xFF));
    out.push_back(static_cast<uint8_t>(logo.widthBytes >> 8));
    out.push_back(static_cast<uint8_t>(logo.heightBytes & 0xFF));
    out.push_back(static_cast<uint8_t>(logo.heightBytes >> 8));
    out.insert(out.end(), logo.raster.begin(), logo.raster.end());
  }
  return out;
}

// Reads what EncodeLogos writes. On false, `logos` may hold the images read before the damage; the
// caller clears them.
bool DecodeLogos(const std::vector<uint8_t>& in, std::vector<NvLogo>* logos) {
  logos->clear();
  if (in.empty()) return true;
  size_t pos = 1;
  for (int i = 0; i < in[0]; ++i) {
    if (pos + 4 > in.size()) return false;
    NvLogo logo;
    logo.widthBytes = static_cast<uint16_t>(in[pos] | (in[pos + 1] << 8));
    logo.heightBytes = static_cast<uint16_t>(in[pos + 2] | (in[pos + 3] << 8));
    pos += 4;
    // The leading size_t widens the product: two 16-bit sizes times 8 can exceed an int.
    size_t n = size_t{8} * logo.widthBytes * logo.heightBytes;
    // Compared with what is left rather than as pos + n, which could wrap; pos is within the input
    // after the header check above.
    if (n > in.size() - pos) return false;
    logo.raster.assign(in.begin() + static_cast<long>(pos), in.begin() + static_cast<long>(pos + n));
    pos += n;
    logos->push_back(std::move(logo));
  }
  // Bytes left over after the last counted image also count as damage.
  return pos == in.size();
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Graphics by key code: per entry its key, width and height (two bytes each,
// low byte first) and its rows.
std::vector<uint8_t> EncodeGraphics(const std::map<uint16_t, StoredGraphics>& graphics) {
  std::vector<uint8_t> out;
  // There is no entry count: the decoder reads until the input ends. No graphics therefore give an
  // empty vector and no file.
  for (const auto& [key, g] : graphics) {
    PutU16(out, key);
    PutU16(out, g.width);
    PutU16(out, g.height);
    out.insert(out.end(), g.rows.begin(), g.rows.end());
  }
  return out;
}

// Reads entries until the input is used up. A key that comes twice keeps its last entry.
bool DecodeGraphics(const std::vector<uint8_t>& in, std::map<uint16_t, StoredGraphics>* graphics) {
  graphics->clear();
  size_t pos = 0;
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(in[at] | (in[at + 1] << 8)); };
  while (pos < in.size()) {
    // An entry starts with six bytes of key, width and height; a shorter remainder is a cut-off
    // file.
    if (in.size() - pos < 6) return false;
    StoredGraphics g;
    const uint16_t key = u16(pos);
    g.width = u16(pos + 2);
    g.height = u16(pos + 4);
    pos += 6;
    // Rows are padded to whole bytes: a width of 10 dots gives (10 + 7) / 8 = 2 bytes a row, so a
    // height of 5 needs 10 bytes.
    const size_t n = size_t{(g.width + 7u) / 8u} * g.height;
    if (n > in.size() - pos) return false;
    g.rows.assign(in.begin() + static_cast<long>(pos), in.begin() + static_cast<long>(pos + n));
    pos += n;
    (*graphics)[key] = std::move(g);
  }
  return true;
}

}  // namespace

int CompoundTypeInUse(const PrinterState& state) {
  if (!state.compoundFont.empty()) return state.compoundFontType;
  // The size test covers a printer without a settings record, whose vector is empty.
  return state.settingsRecord.size() > 8 ? state.settingsRecord[8] : 0;
}

// Stops at the first error, leaving in `state` what was read until then. The volatile parts and
// the counters are not touched.
Status LoadState(const std::string& folder, PrinterState* state) {
  fs::path dir(folder);
  std::vector<uint8_t> logos, record, graphics;
  const std::pair<const char*, std::vector<uint8_t>*> files[] = {{"settings_record.bin", &record},
                                                                 {"flash3.bin", &state->flash3},
                                                                 {"font_image.bin", &state->fontImage},
                                                                 {"firmware.bin", &state->firmwareImage},
                                                                 {"compound_font.bin", &state->compoundFont},
                                                                 {"nv_logos.bin", &logos},
                                                                 {"nv_graphics.bin", &graphics}};
  for (const auto& [name, bytes] : files) {
    if (Status read = ReadFile(dir / name, bytes); !read) return read;
  }
  // 14 bytes are indexes 0 to 13; an empty record means no settings download has completed.
  if (!record.empty() && record.size() != 14) {
    return Error{{}, {}, (dir / "settings_record.bin").string() + " is not 14 bytes long"};
  }
  state->settingsRecord = record;
  // An image is stored whole or not at all.
  const struct {
    const char* file;
    const std::vector<uint8_t>& bytes;
    size_t size;
  } images[] = {{"font_image.bin", state->fontImage, kFontImageSize},
                {"firmware.bin", state->firmwareImage, kFirmwareImageSize}};
  for (const auto& image : images) {
    if (!image.bytes.empty() && image.bytes.size() != image.size) {
      return Error{{}, {}, (dir / image.file).string() + " is not " + std::to_string(image.size) + " bytes long"};
    }
  }
  if (!DecodeLogos(logos, &state->logos)) {
    // Drops the images decoded before the damage, so no partial set remains.
    state->logos.clear();
    return Error{{}, {}, (dir / "nv_logos.bin").string() + " is damaged"};
  }
  if (!DecodeGraphics(graphics, &state->nvGraphics)) {
    state->nvGraphics.clear();
    return Error{{}, {}, (dir / "nv_graphics.bin").string() + " is damaged"};
  }
  // Without this file the loop ends at once, and the drawer and font type keep the values `state`
  // came with.
  std::ifstream text(dir / "state.txt");
  std::string line;
  while (std::getline(text, line)) {
    auto eq = line.find('=');
    // Lines without '=' are skipped, and unknown keys fall through the tests below.
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "drawer") state->drawerOpen = value == "open";
    // atoi turns text that is no number into 0.
    if (key == "compound_type") state->compoundFontType = std::atoi(value.c_str());
  }
  return {};
}

// Writes the files one by one and stops at the first failure, so the earlier ones are then already
// replaced. File names and text keys must match those LoadState reads.
Status SaveState(const std::string& folder, const PrinterState& state) {
  fs::path dir(folder);
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(dir, ec);
  if (ec) return Error{{}, "cannot create " + folder, ec.message()};
  std::ostringstream text;
  text << "drawer=" << (state.drawerOpen ? "open" : "closed") << "\n";
  text << "compound_type=" << state.compoundFontType << "\n";
  std::string t = text.str();
  const std::vector<uint8_t> logos = EncodeLogos(state.logos);
  const std::vector<uint8_t> graphics = EncodeGraphics(state.nvGraphics);
  const std::vector<uint8_t> rest(t.begin(), t.end());
  const std::pair<const char*, const std::vector<uint8_t>*> files[] = {{"settings_record.bin", &state.settingsRecord},
                                                                       {"flash3.bin", &state.flash3},
                                                                       {"font_image.bin", &state.fontImage},
                                                                       {"firmware.bin", &state.firmwareImage},
                                                                       {"compound_font.bin", &state.compoundFont},
                                                                       {"nv_logos.bin", &logos},
                                                                       {"nv_graphics.bin", &graphics},
                                                                       {"state.txt", &rest}};
  for (const auto& [name, bytes] : files) {
    if (Status written = WriteFile(dir / name, *bytes); !written) return written;
  }
  return {};
}

}  // namespace tovek::vprinter
