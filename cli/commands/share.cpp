// zqr share ITEM [--expires 7d] [--views N] [--email ADDRESS], zqr share list, zqr share revoke ID:
// share links made, listed and turned off from the terminal. The printed link holds the
// secret after "#"; nothing else here ever prints or sends it.
#include <iostream>

#include "client/share_links.hpp"
#include "client_session.hpp"

namespace zqr::cli {
namespace {

using client::Json;

// Holds what every form of the command needs to sign in. CreateArgs and RevokeArgs extend it, and
// the list subcommand uses it as it is.
struct Common {
  bool passwordStdin = false;
  std::string email;
};

// CLI11 keeps references to the fields of c and writes to them during parsing, so c must outlive
// this call. The callers pass objects held by a shared_ptr for that reason.
void addCommon(CLI::App* cmd, Common& c) {
  addPasswordStdinFlag(cmd, c.passwordStdin);
  cmd->add_option("--account", c.email, "Which remembered account, by e-mail (default: the most recent)");
}

// "1h", "7d", "24" (hours): the lifetimes a link may have.
std::int64_t lifetimeHours(const std::string& text) {
  // The match is exact: 1d and 24h both give 24, 7d gives 168, and a text outside the table, such
  // as 2d, ends in the UserError below.
  static const std::map<std::string, std::int64_t> named = {
      {"1h", 1}, {"1d", 24}, {"24h", 24}, {"7d", 168}, {"14d", 336}, {"30d", 720}};
  if (auto it = named.find(text); it != named.end()) return it->second;
  throw UserError("--expires must be 1h, 1d, 7d, 14d or 30d.");
}

// The held item with this id, else the one item with exactly this title.
std::string itemIdFor(client::VaultClient& c, const std::string& idOrTitle) {
  // An id wins over a title, so an item whose title happens to equal another item's id is not
  // picked by mistake. The trashed test below applies to the title search only.
  if (c.items().count(idOrTitle)) return idOrTitle;
  std::string found;
  for (const auto& [id, entry] : c.items()) {
    // Trashed items are passed over, so a trashed namesake does not make a title ambiguous.
    if (entry.trashed || entry.item.value("title", std::string()) != idOrTitle) continue;
    // The loop runs through all items instead of stopping at the first match, because only a
    // second match shows that the title is not enough to choose by.
    if (!found.empty()) throw UserError("More than one item is called \"" + idOrTitle + "\"; use its id.");
    found = id;
  }
  if (found.empty()) throw UserError("Item not found");
  return found;
}

// A link can name an item this client does not hold. The fallback text keeps such a link in the
// listing instead of failing the whole command.
std::string titleOf(client::VaultClient& c, const std::string& itemId) {
  auto it = c.items().find(itemId);
  return it == c.items().end() ? "An item you can’t open" : it->second.item.value("title", std::string());
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  struct CreateArgs : Common {
    std::string item;
    std::string expires = "7d";
    std::int64_t views = 0;
    std::string recipient;
  };
  // Parsing starts after this registration function has returned, so the values live on the heap,
  // and the callback's copy of the pointer keeps them alive.
  auto args = std::make_shared<CreateArgs>();
  auto* share = app.add_subcommand("share", "Make a link that opens one item in any browser, without an account");
  share->add_option("item", args->item, "Item id or title");
  share->add_option("--expires", args->expires, "Lifetime: 1h, 1d, 7d, 14d or 30d")->capture_default_str();
  // The range starts at 1, which leaves 0 free to mean that no limit was given.
  share->add_option("--views", args->views, "Open at most this many times (default: any number)")
      ->check(CLI::Range(1, 10000));
  share->add_option("--email", args->recipient, "Only this address can open it (they get a code by e-mail)");
  addCommon(share, *args);
  // Zero subcommands is allowed so that "zqr share ITEM" works beside "zqr share list" and "zqr
  // share revoke".
  share->require_subcommand(0, 1);
  share->callback([share, args, &global] {
    // CLI11 also runs this parent callback when list or revoke was chosen. Without the return,
    // those commands would go on to the missing-item error below.
    if (!share->get_subcommands().empty()) return;
    // The item can't be marked as required on the option, since list and revoke take none, so it
    // is checked here.
    if (args->item.empty()) throw UserError("Name the item to share: zqr share ITEM");
    client::ShareLinkOptions options;
    // Checked before the session is unlocked, so a bad lifetime fails before any password is read.
    options.hours = lifetimeHours(args->expires);
    if (args->views > 0) options.maxViews = args->views;
    options.email = args->recipient;
    ClientSession session(global);
    SecretInput input(args->passwordStdin);
    session.unlock(input, args->email);
    auto& c = session.client();
    // The title lookup has to come after unlock, because it searches the items the client holds.
    // It finishes, or throws, before a link is requested.
    auto created = session.run(c.createShareLink(itemIdFor(c, args->item), std::move(options)));
    // The link alone goes to standard output and the remark about its lifetime to standard error,
    // so a script can capture the link by itself.
    std::cout << client::shareLinkText(c.opts().apiBase, created.id, created.secret.view()) << "\n";
    std::cerr << "Works until " << created.expiresAt << (args->recipient.empty() ? "" : ", only for " + args->recipient)
              << ".\n";
  });

  auto listArgs = std::make_shared<Common>();
  auto* list = share->add_subcommand("list", "List your share links (administrators: everyone's)");
  addCommon(list, *listArgs);
  list->callback([listArgs, &global] {
    ClientSession session(global);
    SecretInput input(listArgs->passwordStdin);
    session.unlock(input, listArgs->email);
    auto& c = session.client();
    Json links = session.run(c.shares());
    if (links.empty()) std::cout << "No share links yet.\n";
    for (const auto& l : links) {
      // Missing members fall back to defaults, so an incomplete entry still gets a row. With views
      // 2 and maxViews 5 the row says "2 of 5 views"; without maxViews it says "2 views".
      std::cout << l.value("id", "") << "  " << titleOf(c, l.value("itemId", "")) << "  "
                << l.value("createdBy", Json::object()).value("name", "") << "  "
                << (l.value("active", false) ? "expires " + l.value("expiresAt", "") : std::string("no longer works"))
                << "  " << l.value("views", 0) << (l.contains("maxViews") ? " of " + l["maxViews"].dump() : "")
                << " views" << (l.value("locked", false) ? "  email locked" : "") << "\n";
    }
  });

  struct RevokeArgs : Common {
    std::string id;
  };
  auto revokeArgs = std::make_shared<RevokeArgs>();
  auto* revoke = share->add_subcommand("revoke", "Turn a share link off");
  revoke->add_option("id", revokeArgs->id, "Link id (from zqr share list)")->required();
  addCommon(revoke, *revokeArgs);
  revoke->callback([revokeArgs, &global] {
    ClientSession session(global);
    SecretInput input(revokeArgs->passwordStdin);
    session.unlock(input, revokeArgs->email);
    session.run(session.client().revokeShare(revokeArgs->id));
    std::cout << "Link turned off\n";
  });
});

}  // namespace
}  // namespace zqr::cli
