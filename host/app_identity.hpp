#pragma once
// The desktop app's identity and window, fixed at build time.
namespace zqr::host {

inline constexpr const char* kBundleId = "com.zentrovale.vault.desktop";
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Zentrovale Vault";
inline constexpr int kWindowWidth = 1240;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 600;
inline constexpr const char* kCopyright = "© 2026 Zentrovale";
inline constexpr const char* kDefaultApi = "http://127.0.0.1:8080/api";
// The app-internal origin the page is loaded from: zqr://app/
inline constexpr const char* kAppScheme = "zqr";
inline constexpr const char* kAppOrigin = "zqr://app";
// The updater's public key is a build setting (-DZQR_UPDATER_PUBKEY=…); empty: no automatic updates.
inline constexpr const char* kUpdaterPubkey = ZQR_UPDATER_PUBKEY;

}  // namespace zqr::host
