// The import sources and their export steps, as the assistant shows them.
#include "client/import_sources.hpp"

namespace zqr::client {

// Supplies the fixed tables behind the import assistant's choice of source: the apps with their
// export steps, and the sections they are shown under. The two tables are joined by text alone, as
// the third string of each source must equal the id of a group in importSourceGroups(). Nothing
// here opens or parses a file. Each row is filled by position in the order id, name, group, kind,
// file, steps, and since the first five are all strings, two swapped values would still compile.
// The kind is a token for code to compare, while the file text beside it is wording for people.
const std::vector<ImportSource>& importSources() {
  static const std::vector<ImportSource> sources = {
      {"chrome", "Chrome", "browser", "csv", "CSV",
       {"In Chrome, go to chrome://password-manager/settings", "Under “Export passwords”, click Download file",
        "Confirm with your computer password; Chrome saves “Chrome Passwords.csv”"}},
      {"safari", "Safari", "browser", "csv", "CSV",
       {"On a Mac, open Safari", "Choose File › Export › Passwords", "Save the CSV file"}},
      {"firefox", "Firefox", "browser", "csv", "CSV",
       {"In Firefox, go to about:logins", "Click the ⋯ menu › Export Passwords", "Save “logins.csv”"}},
      {"edge", "Edge", "browser", "csv", "CSV",
       {"In Edge, go to edge://settings/passwords (or Settings › Passwords)", "Click ⋯ › Export passwords",
        "Save the CSV file"}},
      {"brave", "Brave", "browser", "csv", "CSV",
       {"In Brave, go to brave://password-manager/settings", "Under “Export passwords”, click Download file",
        "Save the CSV file"}},
      {"otherbrowser", "A different browser", "browser", "csv", "CSV",
       {"In your browser’s password settings, look for “Export passwords”", "Save it as a CSV file"}},
      {"1password", "1Password", "manager", "1pux", "1PUX (recommended) or CSV",
       {"Open the 1Password app on a Mac, Windows or Linux computer (the web app can’t export)",
        "Choose File › Export and pick your account",
        "Choose 1PUX: it keeps every item type, your vaults, tags and attachments",
        "Enter your 1Password password and save the .1pux file"}},
      {"bitwarden", "Bitwarden", "manager", "bitwarden", "JSON (not encrypted) or CSV",
       {"Open the Bitwarden web vault", "Go to Tools › Export vault", "Choose .json (not the encrypted kind) and save it"}},
      {"lastpass", "LastPass", "manager", "csv", "CSV",
       {"Sign in to LastPass in your browser", "Open Advanced options › Export", "Save the CSV file"}},
      {"dashlane", "Dashlane", "manager", "any", "CSV or the ZIP of CSVs",
       {"Open Dashlane in your browser", "Go to Settings › Export data › Export to CSV",
        "Choose the ZIP (or credentials.csv) here"}},
      {"icloud", "iCloud Keychain", "manager", "csv", "CSV",
       {"On a Mac, open the Passwords app", "Choose File › Export All Passwords",
        "Save the CSV file (one-time codes come along)"}},
      {"keepassxc", "KeePassXC", "manager", "csv", "CSV",
       {"Open your database in KeePassXC", "Choose Database › Export › CSV File", "Save the CSV file"}},
      {"keepass", "KeePass", "manager", "csv", "CSV",
       {"Open your database in KeePass", "Choose File › Export › KeePass CSV (1.x)", "Save the CSV file"}},
      {"protonpass", "Proton Pass", "manager", "csv", "CSV",
       {"Open Proton Pass", "Go to Settings › Export and choose CSV", "Save the file"}},
      {"nordpass", "NordPass", "manager", "csv", "CSV",
       {"Open NordPass", "Go to Settings › Export items", "Save the CSV file"}},
      {"roboform", "RoboForm", "manager", "csv", "CSV",
       {"Open RoboForm", "Go to Options › Account & Data › Export", "Choose CSV and save it"}},
      {"othermanager", "A different password manager", "manager", "csv", "CSV",
       {"Look for Export in your password manager’s settings",
        "Save it as a CSV file with columns like title, url, username, password, notes"}},
      {"spreadsheet", "Spreadsheet", "other", "csv", "CSV",
       {"Put one login per row with a header row: title, url, username, password, notes (otp and tags are optional)",
        "Save or export it as CSV"}},
      {"zentrovale", "Zentrovale Vault export", "other", "csv", "CSV",
       {"In Zentrovale Vault, go to Settings › Export", "Choose the vault and save the CSV"}},
  };
  // The table is built on the first call and lives until the program ends, so callers may keep the
  // reference or pointers to its rows.
  return sources;
}

// Each id here is the group value used by the sources: "browser", "manager" and "other". Renaming
// one means changing every source row that carries it, because no check ties the two tables
// together and a source with an unmatched group would belong to no section. The label can be
// reworded freely, as the source rows don't refer to it.
const std::vector<ImportSourceGroup>& importSourceGroups() {
  static const std::vector<ImportSourceGroup> groups = {
      {"browser", "My browser", "#0369A1"},
      {"manager", "A password manager", "#0F766E"},
      {"other", "Somewhere else", "#57534E"},
  };
  // As with the sources, the same constant table is returned on each call, so no caller can change
  // it for another.
  return groups;
}

}  // namespace zqr::client
