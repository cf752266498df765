// Builds the font pack from the fonts of Debian packages, as resources/fontpack/manifest.tsv lists
// them, one line per pack entry in index order:
//   name <TAB> package <TAB> path under the fonts folder <TAB> size <TAB> SHA-256 <TAB> transform
//   <TAB> family names (a collection's faces, in face order, separated by commas)
// Every source must have exactly the listed size and SHA-256: a changed package stops the build with
// an error that names it. Writes the pack (each entry "KSDLFONT" and the font's bytes), the header
// with the 91-row index and the pack's size and SHA-1 for the runtime library, and a copy of each
// package's licence.
//
// Usage: mkfontpack MANIFEST FONTS_FOLDER DOC_FOLDER PACK HEADER LICENSES_FOLDER
#include <openssl/evp.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char magic[] = "KSDLFONT";
constexpr size_t magic_size = 8;
constexpr size_t entry_count = 82;
constexpr size_t row_count = 91;
constexpr size_t collection_faces = 4;
constexpr uint64_t largest_pack = 2147483647;

struct entry {
  std::string name, package, path, sha256, transform;
  uint64_t size = 0;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "mkfontpack: %s\n", message.c_str());
  std::exit(1);
}

std::string hex(const unsigned char* bytes, unsigned size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string digest_of(const EVP_MD* kind, const std::string& bytes, std::vector<unsigned char>* raw) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &size, kind, nullptr) != 1) fail("digest failed");
  if (raw != nullptr) raw->assign(out, out + size);
  return hex(out, size);
}

std::string read_file(const std::filesystem::path& path, bool* found) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  *found = static_cast<bool>(in);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) fail("cannot read " + path.string());
  return bytes;
}

// A collection's variant carries the letter c: "105-1c-serif-r".
bool is_collection(const std::string& name) {
  const size_t first = name.find('-');
  const size_t second = name.find('-', first + 1);
  return first != std::string::npos && second != std::string::npos && second > first + 1 &&
         name[second - 1] == 'c';
}

std::vector<entry> read_manifest(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read the manifest " + path);
  std::vector<entry> entries;
  std::set<std::string> names;
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    if (fields.size() != 7) fail("manifest line " + std::to_string(number) + ": 7 fields expected");
    entry e;
    e.name = fields[0];
    e.package = fields[1];
    e.path = fields[2];
    e.size = std::stoull(fields[3]);
    e.sha256 = fields[4];
    e.transform = fields[5];
    if (e.name.empty() || e.name.size() > 63) fail("manifest line " + std::to_string(number) + ": bad name");
    if (!names.insert(e.name).second) fail("manifest: " + e.name + " listed twice");
    if (e.transform != "copy" && e.transform != "swap-faces-2-3")
      fail("manifest: unknown transform " + e.transform + " for " + e.name);
    if (e.transform != "copy" && !is_collection(e.name))
      fail("manifest: " + e.name + " is no collection");
    entries.push_back(e);
  }
  if (entries.size() != entry_count)
    fail("manifest: " + std::to_string(entry_count) + " entries expected, " +
         std::to_string(entries.size()) + " found");
  return entries;
}

uint32_t load_be32(const std::string& bytes, size_t at) {
  return uint32_t{static_cast<unsigned char>(bytes[at])} << 24 |
         uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16 |
         uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8 |
         uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

// A font collection's header: "ttcf", version, face count, then one 32-bit offset per face.
void check_collection(const entry& e, const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "ttcf") != 0)
    fail(e.name + ": " + e.path + " is no font collection");
  const uint32_t faces = load_be32(bytes, 8);
  if (faces < collection_faces || bytes.size() < 12 + size_t{faces} * 4)
    fail(e.name + ": " + e.path + " holds fewer than four faces");
}

// Swaps the offsets of faces 2 and 3, so that face 3 is the collection's third face.
void swap_faces_2_3(std::string& bytes) {
  char* offsets = bytes.data() + 12;
  char held[4];
  std::memcpy(held, offsets + 8, 4);
  std::memcpy(offsets + 8, offsets + 12, 4);
  std::memcpy(offsets + 12, held, 4);
}

void write_whole(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + temporary.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + temporary.string());
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) fail("cannot rename " + temporary.string() + ": " + error.message());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) fail("usage: mkfontpack MANIFEST FONTS_FOLDER DOC_FOLDER PACK HEADER LICENSES_FOLDER");
  const std::filesystem::path fonts = argv[2];
  const std::filesystem::path docs = argv[3];
  const std::vector<entry> entries = read_manifest(argv[1]);

  std::string pack;
  pack.reserve(size_t{1} << 27);
  std::ostringstream rows;
  size_t row_total = 0;
  std::set<std::string> packages;
  for (const entry& e : entries) {
    bool found = false;
    std::string bytes = read_file(fonts / e.path, &found);
    if (!found)
      fail("package " + e.package + " is missing " + (fonts / e.path).string() +
           " (tools/install-deps.sh installs it)");
    if (bytes.size() != e.size || digest_of(EVP_sha256(), bytes, nullptr) != e.sha256)
      fail("package " + e.package + " changed: " + (fonts / e.path).string() +
           " differs from the manifest's size or SHA-256 (" + e.name + ")");
    if (is_collection(e.name)) check_collection(e, bytes);
    if (e.transform == "swap-faces-2-3") swap_faces_2_3(bytes);
    const uint64_t offset = pack.size();
    if (offset + magic_size + bytes.size() > largest_pack) fail("the pack outgrows 2^31 - 1 bytes");
    pack.append(magic, magic_size);
    pack += bytes;
    const size_t copies = is_collection(e.name) ? collection_faces : 1;
    for (size_t i = 0; i < copies; ++i) {
      rows << "    {\"" << e.name << "\", " << offset << ", " << bytes.size() << "},\n";
      ++row_total;
    }
    packages.insert(e.package);
  }
  if (row_total != row_count)
    fail(std::to_string(row_count) + " index rows expected, " + std::to_string(row_total) + " made");

  std::vector<unsigned char> sha1;
  digest_of(EVP_sha1(), pack, &sha1);
  std::ostringstream header;
  header << "// Made by tools/mkfontpack from resources/fontpack/manifest.tsv; do not edit.\n"
         << "// The font pack's index (" << row_count << " rows in search order), its byte size and "
         << "its SHA-1.\n"
         << "#pragma once\n\n#include <cstdint>\n\n#include \"packfile/packfile.h\"\n\n"
         << "constexpr packfile_index_row packfile_built_index[" << row_count << "] = {\n"
         << rows.str() << "};\n\n"
         << "constexpr uint32_t packfile_built_size = " << pack.size() << "u;\n\n"
         << "constexpr uint8_t packfile_built_digest[20] = {";
  for (size_t i = 0; i < sha1.size(); ++i)
    header << (i == 0 ? "" : ", ") << "0x" << hex(&sha1[i], 1);
  header << "};\n";

  std::filesystem::create_directories(std::filesystem::path(argv[4]).parent_path());
  std::filesystem::create_directories(std::filesystem::path(argv[5]).parent_path());
  write_whole(argv[4], pack);
  write_whole(argv[5], header.str());

  const std::filesystem::path licenses = argv[6];
  std::filesystem::create_directories(licenses);
  for (const std::string& package : packages) {
    bool found = false;
    const std::string text = read_file(docs / package / "copyright", &found);
    if (!found) fail("package " + package + " has no licence at " + (docs / package / "copyright").string());
    write_whole(licenses / (package + ".copyright"), text);
  }
  return 0;
}
