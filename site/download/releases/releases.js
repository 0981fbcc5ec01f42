// The release notes, drawn from "/download/releases.json" (newest first). The desktop app's update
// prompt links here with "#v" and the offered version, which is highlighted once the list is in.
(function () {
  var list = document.getElementById('releases');

  function message(text) {
    list.textContent = '';
    var p = document.createElement('p');
    p.className = 'status';
    p.textContent = text;
    list.appendChild(p);
  }

  function longDate(day) {
    var at = new Date(day + 'T12:00:00Z');
    if (isNaN(at.getTime())) return day;
    return at.toLocaleDateString(undefined, { year: 'numeric', month: 'long', day: 'numeric' });
  }

  function render(releases) {
    list.textContent = '';
    releases.forEach(function (release, index) {
      var version = String(release.version);
      var section = document.createElement('section');
      section.className = 'release';
      section.id = 'v' + version;
      var heading = document.createElement('h2');
      heading.textContent = 'Version ' + version;
      section.appendChild(heading);
      if (release.date) {
        var time = document.createElement('time');
        time.dateTime = String(release.date);
        time.textContent = longDate(String(release.date));
        section.appendChild(time);
      }
      if (index === 0) {
        var badge = document.createElement('span');
        badge.className = 'badge';
        badge.textContent = 'Latest';
        section.appendChild(badge);
      }
      if (release.summary) {
        var summary = document.createElement('p');
        summary.textContent = String(release.summary);
        section.appendChild(summary);
      }
      var changes = Array.isArray(release.changes) ? release.changes : [];
      var items = changes.map(function (change) {
        return String(change && change.text != null ? change.text : '');
      });
      if (!items.length && !release.summary) items = ['Improvements and fixes.'];
      if (items.length) {
        var ul = document.createElement('ul');
        items.forEach(function (text) {
          var li = document.createElement('li');
          li.textContent = text; // text only, never markup
          ul.appendChild(li);
        });
        section.appendChild(ul);
      }
      list.appendChild(section);
    });
    var id = decodeURIComponent(window.location.hash.slice(1));
    var target = id && document.getElementById(id);
    if (target) {
      target.classList.add('target');
      target.scrollIntoView();
    }
  }

  fetch('../releases.json?t=' + Date.now(), { cache: 'no-store' })
    .then(function (answer) {
      if (!answer.ok) throw new Error('status ' + answer.status);
      return answer.json();
    })
    .then(function (data) {
      var releases = data && Array.isArray(data.releases) ? data.releases : [];
      if (!releases.length) message('No releases yet.');
      else render(releases);
    })
    .catch(function () {
      message('Release notes couldn’t be loaded. Try again later.');
    });

  var year = document.getElementById('yr');
  if (year) year.textContent = String(new Date().getFullYear());
})();
