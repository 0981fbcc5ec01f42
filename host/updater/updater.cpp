/*
 * Finds, checks and installs updates. check() reads the manifest and returns an offer only after
 * signedRelease has accepted its signature; install() takes such an offer, repeats that check,
 * then downloads, verifies, unpacks and activates the archive under the installation's lock. The
 * parsed key and the settings are set at construction and only read afterwards. Fetch, signature
 * and install errors are turned into UpdateError, so the caller has one type to handle. Starting
 * the new program is a separate step, relaunch, given the path that install() returns.
 */
#include "updater/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "updater/install_root.hpp"
#include "updater/release_statement.hpp"
#include "updater/semver.hpp"
#include "updater/update_fetch.hpp"

namespace zqr::host {
namespace {

// 1 MiB, since the manifest is held in memory; the archive, written to disk, may reach 512 MiB.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kMaxArchiveBytes = std::size_t{512} << 20;

std::string trimmed(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The archive's address may be given relative to the manifest's.
std::string resolve(const std::string& base, const std::string& ref) {
  // Setting a second URL on the same handle resolves it against the first: "/download/latest.json"
  // with "v2/a.tar.gz" becomes "/download/v2/a.tar.gz". An absolute address replaces the base,
  // host included.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  char* out = nullptr;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, ref.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK)
    throw UpdateError("The update information is not valid.");
  // Copied before the release below, because libcurl allocated the buffer and curl_free must
  // return it.
  std::string resolved(out);
  curl_free(out);
  return resolved;
}

// An unreadable running version stops the update instead of counting as old, since "newer" would
// then have no meaning.
SemVer runningVersion(const std::string& current) {
  auto running = SemVer::parse(current);
  if (!running) throw UpdateError("This version of Zentrovale Vault (" + current + ") can't be compared with updates.");
  return *running;
}

struct SignedRelease {
  minisign::Signature signature;
  ReleaseStatement statement;
};

// The release an offer's signature vouches for. The manifest is the service's word only: the
// version, platform and archive digest that count are those the signature states, and the
// manifest must agree with them. Needs no download.
SignedRelease signedRelease(const std::string& signatureText, const std::string& manifestVersion, const SemVer& running,
                            const minisign::PublicKey& key) {
  SignedRelease release{minisign::parseSignature(signatureText), {}};
  // Must come before the comment is parsed: until it holds, the statement is just text from the
  // manifest. A VerifyError passes through here, and both callers translate it.
  minisign::verifyTrustedComment(release.signature, key);
  auto statement = parseReleaseStatement(release.signature.trustedComment);
  if (!statement) throw UpdateError("The update's signature doesn't say which version it holds, so it can't be installed.");
  if (statement->platform != kUpdatePlatform)
    throw UpdateError("The update is signed for a different kind of computer (" + statement->platform + ").");
  // The dereference relies on parseReleaseStatement having refused versions that don't parse.
  // Equal versions are refused along with older ones, so a manifest can't pass off an old signed
  // release as new.
  if (compareVersions(*SemVer::parse(statement->version), running) <= 0)
    throw UpdateError("The update offered is version " + statement->version +
                      ", which isn't newer than yours, so it won't be installed.");
  // Compares text, not precedence, so "0.2.0" and "0.2.0+a" differ here although build data is
  // dropped when versions are ordered.
  if (statement->version != manifestVersion)
    throw UpdateError("The update information names version " + manifestVersion + ", but the update is signed as version " +
                      statement->version + ".");
  release.statement = std::move(*statement);
  return release;
}

}  // namespace

bool updater_configured(const std::string& publicKey) { return !trimmed(publicKey).empty(); }

// The body reads settings_, not the parameter, which has been moved from by then.
Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {
  try {
    key_ = minisign::parsePublicKey(settings_.publicKey);
  } catch (const minisign::VerifyError& e) {
    throw UpdateError(e.what());
  }
}

std::optional<UpdateOffer> Updater::check() const {
  std::string body;
  try {
    body = fetchText(settings_.manifestUrl, kMaxManifestBytes);
  } catch (const FetchError& e) {
    if (e.status) throw UpdateError("The update server answered with status " + std::to_string(e.status) + ".");
    throw UpdateError(e.what());
  }
  const UpdateError invalid("The update information is not valid.");
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // fails the next test.
  auto manifest = nlohmann::json::parse(body, nullptr, false);
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string()) throw invalid;
  std::string version = manifest["version"].get<std::string>();
  auto offered = SemVer::parse(version);
  if (!offered) throw UpdateError("The update information names an invalid version.");
  auto running = runningVersion(settings_.currentVersion);
  // No update is an ordinary answer, not an error. It is given before the platform entry and
  // signature are looked at, so those may be absent from a manifest that offers nothing newer.
  if (compareVersions(*offered, running) <= 0) return std::nullopt;

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) throw invalid;
  auto entry = platforms->find(kUpdatePlatform);
  if (entry == platforms->end() || !entry->is_object() || !entry->contains("url") || !(*entry)["url"].is_string() ||
      !entry->contains("signature") || !(*entry)["signature"].is_string())
    throw UpdateError(std::string("The update has no download for this computer (") + kUpdatePlatform + ").");
  UpdateOffer offer{version, settings_.currentVersion, std::nullopt,
                    resolve(settings_.manifestUrl, (*entry)["url"].get<std::string>()),
                    (*entry)["signature"].get<std::string>()};
  // Notes are optional: a missing or non-text value leaves them empty and doesn't spoil the offer.
  if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) offer.notes = notes->get<std::string>();
  try {
    signedRelease(offer.signature, offer.version, running, key_);  // only a signed release is announced
  } catch (const minisign::VerifyError& e) {
    throw UpdateError(e.what());
  }
  return offer;
}

std::filesystem::path Updater::install(const UpdateOffer& offer) const {
  auto root = settings_.installRoot.empty() ? InstallRoot::ofRunningProgram() : std::optional(settings_.installRoot);
  if (!root) throw UpdateError("This copy of Zentrovale Vault can't update itself. Update it the way it was installed.");
  try {
    // The offer comes from the caller, so it is checked afresh, and before the lock is taken or a
    // download starts. The statement obtained here, not the offer, supplies the version and digest
    // used below.
    auto release = signedRelease(offer.signature, offer.version, runningVersion(settings_.currentVersion), key_);
    // Has to outlive every step down to activate, because the object stands for the held update
    // lock.
    InstallRoot installation(*root);
    auto staging = installation.makeStaging();
    auto archive = staging / "update.tar.gz";
    // O_EXCL fails if the name exists, which gives fetchToFile the fresh file it requires; 0600
    // limits access to the owner, and O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    int fd = ::open(archive.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) throw UpdateError("The update could not be saved to disk.");
    // The descriptor is a plain int that nothing closes by itself, so a failed download closes it
    // here before the error travels on to the handlers below.
    try {
      fetchToFile(offer.url, fd, kMaxArchiveBytes);
    } catch (...) {
      ::close(fd);
      throw;
    }
    // A delayed write error may surface only at close, so its result counts as part of saving the
    // file.
    if (::close(fd) != 0) throw UpdateError("The update could not be saved to disk.");
    // Nothing outside the staging folder changes before the signature holds.
    auto digest = minisign::verifyFile(archive, release.signature, key_);
    // Ties the bytes on disk to the signed statement as well as to the file signature. Both arrays
    // hold 64 bytes, so one size serves for the comparison.
    if (sodium_memcmp(digest.data(), release.statement.blake2b512.data(), digest.size()) != 0)
      throw UpdateError("The downloaded update doesn't match its signature.");
    auto unpacked = installation.unpack(archive, staging / "unpacked", kProgramName);
    // The folder is named after the signed version, and the running version is passed as the one
    // to keep, so it isn't removed with the others.
    return installation.activate(unpacked, release.statement.version, settings_.currentVersion, kProgramName);
  } catch (const FetchError& e) {
    if (e.status) throw UpdateError("Download request failed with status: " + std::to_string(e.status));
    throw UpdateError(e.what());
  } catch (const minisign::VerifyError& e) {
    throw UpdateError(e.what());
  } catch (const InstallError& e) {
    throw UpdateError(e.what());
  } catch (const std::filesystem::filesystem_error& e) {
    throw UpdateError(std::string("The update could not be installed: ") + e.what() + ".");
  }
}

void relaunch(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once `owned` is complete, because growing it could move the strings.
  // execv needs the null entry to find the end, and the program's own path serves as argv[0].
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}

}  // namespace zqr::host
