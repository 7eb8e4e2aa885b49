/*
 * Drives headless chromium over the pages of a written site. LoadReport and FrameShown each write
 * a checker page into a temporary folder; the checker frames the page under test and carries a
 * script that fills a <pre id="report"> at the load event. Its file: URL goes to DumpDom, which
 * forks and runs chromium under timeout with a fresh profile, sending standard output into a file
 * and reading it back once the child ends. ReportLines then cuts the report out of that dump, so a
 * check yields lines only when the script reached its closing DONE.
 */
#include "tests/site/headless_browser.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "tests/common/temp_dir.h"

namespace vexmor::sitetest {

namespace {

// Seconds given to timeout; when they run out it signals chromium, and --kill-after=5 below adds
// five more seconds before a SIGKILL.
constexpr const char* kSeconds = "120";

// Reads every resource the page asked for again by XMLHttpRequest: a load
// that failed (a missing file under another letter case) fails here too.
constexpr const char* kReportScript = R"js(
function probe(url) {
  // Synchronous: the report is complete when the load event ends, which is
  // when the document is dumped.
  try {
    var request = new XMLHttpRequest();
    request.open('GET', url, false);
    request.send();
    return 'OK ' + url;
  } catch (e) {
    return 'FAILED ' + url;
  }
}
function urlsOf(text, base) {
  var out = [], re = /url\(\s*(['"]?)([^'")]*)\1\s*\)/g, m;
  while ((m = re.exec(text))) out.push(new URL(m[2], base).href);
  return out;
}
window.addEventListener('load', function () {
  var report = document.getElementById('report');
  var frame = document.getElementById('page');
  var doc = null;
  try { doc = frame.contentDocument; } catch (e) {}
  if (!doc || doc.URL.indexOf('file:') !== 0) { report.textContent = 'NO DOCUMENT\nDONE'; return; }
  var lines = [probe(doc.URL)];
  doc.querySelectorAll('link[rel~="stylesheet"]').forEach(function (e) { lines.push(probe(e.href)); });
  doc.querySelectorAll('img[src], frame[src], iframe[src], script[src]').forEach(function (e) { lines.push(probe(e.src)); });
  doc.querySelectorAll('*').forEach(function (e) {
    urlsOf(doc.defaultView.getComputedStyle(e).backgroundImage, doc.URL).forEach(function (u) { lines.push(probe(u)); });
  });
  report.textContent = lines.join('\n') + '\nDONE';
});
)js";

// Reports what the named frame of the page in the frame `page` shows;
// the load event waits for the frames inside it.
constexpr const char* kFrameScript = R"js(
window.addEventListener('load', function () {
  var report = document.getElementById('report');
  var lines = [];
  try {
    var inner = document.getElementById('page').contentDocument.querySelector('iframe[name="' + FRAME + '"]');
    if (!inner) {
      lines.push('NO FRAME');
    } else {
      try {
        lines.push('URL ' + inner.contentWindow.location.href);
        lines.push('TEXT ' + (inner.contentDocument.body ? inner.contentDocument.body.textContent : ''));
      } catch (e) {
        lines.push('UNREADABLE');
      }
    }
  } catch (e) {
    lines.push('NO DOCUMENT');
  }
  report.textContent = lines.join('\n') + '\nDONE';
});
)js";

// The lines of the <pre id="report"> of a checker page, without the DONE
// that ends them; empty when it did not finish.
std::vector<std::string> ReportLines(const BrowserRun& run) {
    // When the opening tag is missing, start is npos and a search from npos also yields npos, so
    // the one test below covers both.
    const std::size_t start = run.dom.find("<pre id=\"report\">");
    const std::size_t end = run.dom.find("</pre>", start);
    if (!run.finished || start == std::string::npos || end == std::string::npos) return {};
    std::vector<std::string> lines;
    std::istringstream text(run.dom.substr(start + 17, end - start - 17));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    if (lines.empty() || lines.back() != "DONE") return {};
    lines.pop_back();
    return lines;
}

}  // namespace

bool ChromiumInstalled() { return ::access(kChromium, X_OK) == 0; }

std::string FileUrl(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        // Unsigned, so a byte above 0x7F gives a high nibble of 8 to 15 rather than a
        // sign-extended index.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            std::string_view("/-._~$").find(c) != std::string_view::npos) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        }
    }
    return url;
}

// One TempDir holds both the dump file and the user data folder, so every run starts from an
// unused profile.
BrowserRun DumpDom(const std::string& url, bool fileAccess) {
    test::TempDir profile;
    const std::string outPath = profile / "dom";
    std::vector<std::string> args{"/usr/bin/timeout", "--kill-after=5", kSeconds, kChromium,
                                  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                  "--user-data-dir=" + (profile / "user")};
    if (fileAccess) args.push_back("--allow-file-access-from-files");
    args.push_back("--dump-dom");
    args.push_back(url);
    // argv points into the strings of args and ends with the nullptr execv needs. Both are built
    // before fork, so the child only calls open, dup2, execv and _exit.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // --dump-dom prints to standard output, which goes to the file; standard error goes to
        // /dev/null.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        // _exit keeps the child from running atexit handlers or flushing stdio buffers copied from
        // the parent. Status 127 counts as finished below, but its empty dump still gives no
        // report lines.
        if (out < 0 || null < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    BrowserRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // timeout exits 124 when time ran out and 137 (128 + 9) when it had to SIGKILL. Those, and a
    // death by signal (-1), mean unfinished; any other status, a browser error included, counts as
    // finished.
    run.finished = run.exitStatus != 124 && run.exitStatus != 137 && run.exitStatus != -1;
    // Read in every case, so an unfinished run still returns whatever was dumped.
    run.dom = test::ReadFile(outPath);
    return run;
}

// The script precedes the iframe, and the checker's load event waits for the frame, so the handler
// sees the framed page. File access is on so its requests for file: URLs can succeed.
std::vector<std::string> LoadReport(const std::string& path) {
    test::TempDir place;
    const std::string checker = place / "check.html";
    test::WriteFile(checker, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><pre id=\"report\">"
                             "PENDING</pre><script>" +
                                 std::string(kReportScript) + "</script><iframe id=\"page\" src=\"" + FileUrl(path) +
                                 "\"></iframe></body></html>");
    return ReportLines(DumpDom(FileUrl(checker), true));
}

// FRAME is declared in the same script element ahead of kFrameScript, so it is a global by the
// time the load handler looks up the iframe of that name.
std::vector<std::string> FrameShown(const std::string& path, const std::string& frameName) {
    test::TempDir place;
    const std::string checker = place / "frame.html";
    test::WriteFile(checker, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><pre id=\"report\">"
                             "PENDING</pre><script>var FRAME = '" +
                                 frameName + "';" + std::string(kFrameScript) + "</script><iframe id=\"page\" src=\"" +
                                 FileUrl(path) + "\"></iframe></body></html>");
    return ReportLines(DumpDom(FileUrl(checker), true));
}

}  // namespace vexmor::sitetest
