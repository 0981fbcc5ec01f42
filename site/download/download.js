// The download page: recommends the installer for the visitor's system and says so in the hint.
(function () {
  var nav = window.navigator;
  var ua = nav.userAgent || '';
  var platform = (nav.userAgentData && nav.userAgentData.platform) || nav.platform || ua;
  var mobile = /iphone|ipad|ipod|android/i.test(ua);
  var mac = /mac/i.test(platform) && !mobile;
  var windows = /win/i.test(platform) && !mobile;
  var linux = /linux/i.test(platform) && !mobile;
  var hint = document.getElementById('hint');

  function recommend(ids) {
    ids.forEach(function (id) {
      var el = document.getElementById(id);
      if (el) el.classList.add('rec');
    });
  }

  // "{before}" followed by a link to the web vault and ".".
  function webVaultHint(before) {
    hint.textContent = before;
    var link = document.createElement('a');
    link.href = window.location.origin + '/app/';
    link.textContent = 'use the web vault';
    hint.appendChild(link);
    hint.appendChild(document.createTextNode('.'));
  }

  if (hint) {
    if (mac) {
      recommend(['dl-mac', 'steps-mac']);
      hint.textContent = 'We detected macOS. Your installer is ready.';
    } else if (linux) {
      recommend(['dl-linux', 'steps-linux']);
      hint.textContent = 'We detected Linux. Your package is ready.';
    } else if (windows) {
      webVaultHint('The Windows app is coming soon. Until then, ');
    } else {
      webVaultHint('The desktop app is for macOS (Windows coming soon). On this device, ');
    }
  }

  var year = document.getElementById('yr');
  if (year) year.textContent = String(new Date().getFullYear());
})();
