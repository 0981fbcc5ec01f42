/*
 * Follows a download from the name the page sends to the file on disk. clean_download_name() turns
 * the percent-encoded header into a single file name, and unique_download_path() numbers that name
 * if it is taken. save_download() is then checked end to end, from the bytes to the saved path and
 * the reveal in the file manager. Fakes supply the folder and record what is revealed, while the
 * files are real ones under a temporary directory. The last test covers where the Downloads folder
 * is looked up.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "downloads/download_name.hpp"
#include "downloads/save_download.hpp"
#include "platform/xdg_downloads.hpp"
#include "temp_dir.hpp"

using namespace zqr::host;
namespace fs = std::filesystem;

TEST(CleanDownloadName, MakesThePagesNameSafe) {
  struct Case {
    std::optional<std::string> header;
    std::string expected;
  };
  const std::string n300(300, 'n');
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"a%2Fb%2Fc.txt", "c.txt"},                 // decoded slashes split the name
      {"a%5Cb.txt", "b.txt"},                     // and so do backslashes
      {"%41", "A"},
      {"%4", "%4"},                               // fewer than two characters after %
      {"x%", "x%"},
      {"%zz.txt", "%zz.txt"},                     // not hexadecimal
      {"%+4.txt", "_.txt"},                       // "+4" parses as hex 4, a control that becomes _
      {"..hidden.txt", "hidden.txt"},
      {"report. ", "report"},
      {"???", "___"},
      {"a\"*:<>?|b", "a_______b"},
      {"   ", "attachment"},
      {"", "attachment"},
      {"...", "attachment"},
      {std::nullopt, "attachment"},
      {"caf\xC3\xA9.txt", "attachment"},          // raw non-ASCII in the header is not trusted
      {"caf%C3%A9.txt", "caf\xC3\xA9.txt"},
      {"bad%FF.txt", "bad\xEF\xBF\xBD.txt"},      // invalid UTF-8 becomes U+FFFD
      {"tab%09x", "tab_x"},
      {"%C2%85x%C2%85", "_x_"},                   // C1 controls are replaced before trimming
      {"%C2%A0name%E3%80%80", "name"},
      {"\tname\t", "_name_"},                     // controls become _ before trimming
      {"%E2%80%AE.txt", "\xE2\x80\xAE.txt"},      // other format characters pass
  };
  for (const auto& c : cases) {
    std::string label = c.header ? *c.header : "(none)";
    EXPECT_EQ(clean_download_name(c.header), c.expected) << label;
  }
  // 300 characters are cut to 200 after cleaning, even when the cut leaves a trailing dot or space.
  EXPECT_EQ(clean_download_name(n300), std::string(200, 'n'));
  // 205 characters, cut to 200: 199 letters and the dot. Trimming ran before the cut, when the
  // name still ended in "tail", so the dot stays.
  std::string dotted = std::string(199, 'a') + ". tail";
  EXPECT_EQ(clean_download_name(dotted), std::string(199, 'a') + ".");
  // The cut counts characters, not bytes.
  std::string encodedEs;
  for (int i = 0; i < 250; ++i) encodedEs += "%C3%A9";
  std::string cut = clean_download_name(encodedEs);
  // 200 characters kept out of 250, at two bytes each in UTF-8.
  EXPECT_EQ(cut.size(), 400u);
}

TEST(UniqueDownloadPath, NumbersTakenNamesBeforeTheExtension) {
  std::set<std::string> present;
  // Answers from the set instead of the disk. It holds present by reference, so each assignment
  // below changes which names are taken.
  auto exists = [&](const fs::path& p) { return present.count(p.filename().string()) > 0; };
  const fs::path dir = "/d";
  EXPECT_EQ(unique_download_path(dir, "notes.txt", exists), dir / "notes.txt");
  present = {"notes.txt", "notes 2.txt"};
  EXPECT_EQ(unique_download_path(dir, "notes.txt", exists), dir / "notes 3.txt");
  present = {"archive.tar.gz"};
  // Only the last extension is split off, so the number lands before .gz.
  EXPECT_EQ(unique_download_path(dir, "archive.tar.gz", exists), dir / "archive.tar 2.gz");
  present = {"attachment", "attachment 2"};
  EXPECT_EQ(unique_download_path(dir, "attachment", exists), dir / "attachment 3");
  // Every number taken: the first name is reused (that file is replaced).
  EXPECT_EQ(unique_download_path(dir, "x.txt", [](const fs::path&) { return true; }), dir / "x.txt");
}

namespace {
struct FixedFolder : DownloadsFolder {
  std::optional<fs::path> folder;
  std::optional<fs::path> locate() override { return folder; }
};
struct RecordingRevealer : FileRevealer {
  std::vector<fs::path> shown;
  void reveal(const fs::path& p) override { shown.push_back(p); }
};
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(SaveDownload, WritesUniqueFilesAndRevealsThem) {
  TempDir tmp;
  FixedFolder downloads;
  downloads.folder = tmp.path() / "nested" / "Downloads";  // created on demand
  RecordingRevealer revealer;
  // The zero and 0xFF bytes would expose a save that treats the body as text.
  std::vector<std::uint8_t> bytes = {'h', 'i', 0, 0xFF};
  std::span<const std::uint8_t> body(bytes);

  std::vector<std::string> saved;
  for (int i = 0; i < 3; ++i) {
    auto r = save_download(body, std::nullopt, downloads, revealer);
    ASSERT_TRUE(r.ok) << r.text;
    saved.push_back(fs::path(r.text).filename().string());
  }
  EXPECT_EQ(saved, (std::vector<std::string>{"attachment", "attachment 2", "attachment 3"}));
  // The length is given because the literal holds a zero byte, where the constructor without a
  // length would stop.
  EXPECT_EQ(readFile(*downloads.folder / "attachment 2"), std::string("hi\0\xFF", 4));
  ASSERT_EQ(revealer.shown.size(), 3u);
  // The revealed path is expected with its links resolved, hence canonical().
  EXPECT_EQ(revealer.shown[0], fs::canonical(*downloads.folder / "attachment"));

  auto named = save_download(body, "a%2Fb%2Freport.pdf", downloads, revealer);
  EXPECT_EQ(named.text, (*downloads.folder / "report.pdf").string());
}

TEST(SaveDownload, ReportsEachFailureWithItsText) {
  TempDir tmp;
  FixedFolder downloads;
  RecordingRevealer revealer;
  std::vector<std::uint8_t> bytes = {1};

  downloads.folder = tmp.path();
  // The folder is good here, so the missing body alone causes the failure.
  EXPECT_EQ(save_download(std::nullopt, "a.txt", downloads, revealer).text, "The file could not be saved.");

  downloads.folder.reset();
  auto none = save_download(std::span<const std::uint8_t>(bytes), "a.txt", downloads, revealer);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, "Your Downloads folder could not be found.");

  // Creating a folder below a regular file fails even for root, unlike one blocked by permissions.
  std::ofstream(tmp.path() / "file") << "x";
  downloads.folder = tmp.path() / "file" / "Downloads";  // a file where a folder should be
  auto blocked = save_download(std::span<const std::uint8_t>(bytes), "a.txt", downloads, revealer);
  EXPECT_FALSE(blocked.ok);
  EXPECT_TRUE(blocked.text.starts_with("The file could not be saved: ")) << blocked.text;
  EXPECT_GT(blocked.text.size(), std::string("The file could not be saved: ").size());
  // None of the three failures may bring up the file manager.
  EXPECT_TRUE(revealer.shown.empty());
}

TEST(SaveDownload, DecryptedFilesAreOwnerOnlyWhateverTheUmask) {
  TempDir tmp;
  FixedFolder downloads;
  downloads.folder = tmp.path();
  RecordingRevealer revealer;
  std::vector<std::uint8_t> bytes = {'s', 'e', 'c', 'r', 'e', 't'};
  // The umask belongs to the whole process, so the old value goes back before an assertion can
  // leave the test.
  mode_t old = ::umask(0);  // the most permissive umask: the mode must come from the save itself
  auto r = save_download(std::span<const std::uint8_t>(bytes), "secret.txt", downloads, revealer);
  ::umask(old);
  ASSERT_TRUE(r.ok) << r.text;
  struct stat st {};
  ASSERT_EQ(::stat(r.text.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SaveDownload, NeverWritesThroughALinkLeftInTheFolder) {
  TempDir tmp;
  FixedFolder downloads;
  downloads.folder = tmp.path() / "Downloads";
  fs::create_directories(*downloads.folder);
  // fs::exists() follows links and reports a dangling one as absent, so a name check built on it
  // would take notes.txt as free. The link has to count as taken, which is why the save lands on
  // "notes 2.txt".
  fs::create_symlink(tmp.path() / "elsewhere.txt", *downloads.folder / "notes.txt");  // dangling
  RecordingRevealer revealer;
  std::vector<std::uint8_t> bytes = {'x'};
  auto r = save_download(std::span<const std::uint8_t>(bytes), "notes.txt", downloads, revealer);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(fs::path(r.text).filename(), "notes 2.txt");
  EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere.txt"));
}

TEST(XdgDownloads, ReadsUserDirsElseHomeDownloads) {
  TempDir tmp;
  std::string home = tmp.path().string();
  // Without a config folder the answer is Downloads under home; without a home there is none.
  EXPECT_EQ(xdgDownloadsFolder(home, std::nullopt), tmp.path() / "Downloads");
  EXPECT_EQ(xdgDownloadsFolder(std::nullopt, std::nullopt), std::nullopt);
  fs::create_directories(tmp.path() / "cfg");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read.
  std::ofstream(tmp.path() / "cfg" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                        << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                        << "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n";
  // This folder was not created: the lookup doesn't require it to exist.
  EXPECT_EQ(xdgDownloadsFolder(home, (tmp.path() / "cfg").string()), tmp.path() / "Telechargements");
  // Opening again truncates the file. "$HOME/" names the home folder itself, which counts as no
  // setting.
  std::ofstream(tmp.path() / "cfg" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/\"\n";  // disabled
  EXPECT_EQ(xdgDownloadsFolder(home, (tmp.path() / "cfg").string()), tmp.path() / "Downloads");
}
