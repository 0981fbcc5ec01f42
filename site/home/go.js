// Runs in the landing page's head, before it draws: invitation and sign-in links move to the web
// vault with their fragment, and a device that remembers an account opens its vault directly.
(function () {
  var here = window.location;
  if (here.hash.indexOf('=') !== -1) {
    here.replace('/app/' + here.search + here.hash);
    return;
  }
  if (here.pathname !== '/' || here.search.indexOf('home') !== -1) return;
  try {
    var accounts = JSON.parse(window.localStorage.getItem('zqr.accounts'));
    if (Array.isArray(accounts) && accounts.length > 0) here.replace('/app/');
  } catch (e) {
    // Storage blocked or unreadable: stay on the landing page.
  }
})();
