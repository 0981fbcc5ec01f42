/*
 * Runs HTTP transfers on one network thread around a curl multi handle. Callers on other threads
 * only queue work: submitting or cancelling adds to a list under the mutex and wakes the loop,
 * which takes both lists over and alone touches the running transfers. A transfer leaves the
 * running map before its callback is called, on success, failure, timeout or cancellation, and the
 * callback runs on the network thread with the mutex free, so it may submit or cancel in turn.
 * Shutdown sets a flag, wakes and joins the thread, and only then releases curl.
 */
#include "runtime/http_engine.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace zqr::runtime {
namespace {

using Clock = std::chrono::steady_clock;

// One request with everything curl points into while it runs. It lives on the heap and never
// moves, since curl keeps its address and that of the request body; only the owning pointer
// changes hands. The destructor may run only once the easy handle is out of the multi handle.
struct Transfer {
  std::uint64_t id = 0;
  HttpRequest request;
  HttpEngine::Done done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpResponse response;
  bool headersArrived = false;
  bool hasDeadline = false;
  Clock::time_point deadline;

  ~Transfer() {
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->response.body.append(data, size * count);
  // Curl treats any other count than the one it passed in as a write error and ends the transfer.
  return size * count;
}

// The body's room is taken once from its announced length rather than grown (and copied) step by
// step as it arrives. A compressed answer's length is the compressed one: then still fewer steps.
void reserveAnnounced(std::string_view line, std::string& body) {
  static constexpr std::string_view kName = "content-length:";
  if (line.size() <= kName.size()) return;
  for (std::size_t i = 0; i < kName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return;
  std::size_t at = kName.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  // For "Content-Length: 1234" the name takes 15 characters, the space is skipped, and parsing
  // from offset 16 stops at the line end with 1234. A missing or overflowing number reserves
  // nothing, and the body then simply grows as it arrives.
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(line.data() + at, line.data() + line.size(), length);
  // A length beyond what a client answer may be is not trusted with memory up front.
  constexpr std::uint64_t kMostReserved = 256ull << 20;
  if (ec == std::errc() && end != line.data() + at && length <= kMostReserved) body.reserve(static_cast<std::size_t>(length));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // The first header line, which is the status line, already lifts the time limit.
  t->headersArrived = true;
  reserveAnnounced(std::string_view(data, size * count), t->response.body);
  return size * count;
}

}  // namespace

struct HttpEngine::Impl {
  CURLM* multi = nullptr;
  std::thread thread;

  std::mutex mutex;  // guards the three fields below
  std::deque<std::unique_ptr<Transfer>> incoming;
  std::deque<std::uint64_t> cancels;
  bool stopping = false;
  std::uint64_t nextId = 1;

  // Network thread only.
  std::map<CURL*, std::unique_ptr<Transfer>> running;

  // Sets up the easy handle but does not add it to the multi handle; the loop does that once the
  // transfer is in `running`. A throw here leaves nothing registered with curl.
  void start(Transfer& t) {
    CURL* e = curl_easy_init();
    if (!e) throw std::runtime_error("Could not start an HTTP transfer");
    t.easy = e;
    const auto& r = t.request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Keeps curl from using signals, which are unsuitable in a program with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A redirect comes back to the caller as an ordinary answer with its 3xx status.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // brotli first: the service compresses with it at a fast setting, smaller than gzip and
    // cheaper to decode. gzip for services without it.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "br, gzip");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    // These methods send a body even when it is empty, so a PUT without one still announces length
    // 0. The size is set explicitly because the body may hold zero bytes, and curl does not copy
    // the data, so it must stay unchanged in the request until the transfer ends.
    if (r.hasBody || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    }
    for (const auto& [name, value] : r.headers) {
      std::string line = name + ": " + value;
      t.headers = curl_slist_append(t.headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip before large uploads.
    t.headers = curl_slist_append(t.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    // The clock starts when the network thread takes the request up, not when it was submitted.
    if (r.timeoutMs > 0) {
      t.hasDeadline = true;
      t.deadline = Clock::now() + std::chrono::milliseconds(r.timeoutMs);
    }
  }

  static void finish(std::unique_ptr<Transfer> t) {
    auto done = std::move(t->done);
    HttpResponse response = std::move(t->response);
    t.reset();  // free curl handles before the caller resumes
    done(std::move(response));
  }

  // Ends a running transfer early. The response is replaced whole, so the caller gets the reason
  // without a partial body; a handle no longer in `running` is ignored, which keeps the callback
  // from being called twice.
  void abort(CURL* easy, FetchFailure why) {
    auto it = running.find(easy);
    if (it == running.end()) return;
    auto t = std::move(it->second);
    running.erase(it);
    curl_multi_remove_handle(multi, easy);
    t->response = HttpResponse{};
    t->response.failure = why;
    finish(std::move(t));
  }

  void loop() {
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> fresh;
      std::deque<std::uint64_t> cancelled;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // Swapping empties both queues in one short hold of the lock; starting transfers and
        // calling back happen after it is released.
        fresh.swap(incoming);
        cancelled.swap(cancels);
      }
      for (auto& t : fresh) {
        // A transfer that cannot be set up is reported as a network failure, so one bad start does
        // not end the thread that serves the others.
        try {
          start(*t);
        } catch (const std::exception&) {
          t->response.failure = FetchFailure::network;
          finish(std::move(t));
          continue;
        }
        // Taken first because the next line moves `t` into the map.
        CURL* e = t->easy;
        running.emplace(e, std::move(t));
        curl_multi_add_handle(multi, e);
      }
      // Cancellations come after the starts, so a request submitted and cancelled before the same
      // pass is found here. An id that has already finished matches nothing.
      for (auto id : cancelled) {
        for (auto& [easy, t] : running) {
          if (t->id == id) {
            abort(easy, FetchFailure::aborted);
            // The abort erased the entry being visited, so the iteration must not go on.
            break;
          }
        }
      }

      int still = 0;
      curl_multi_perform(multi, &still);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        CURLcode result = msg->data.result;  // read before the handle is removed
        auto it = running.find(easy);
        if (it == running.end()) continue;
        auto t = std::move(it->second);
        running.erase(it);
        curl_multi_remove_handle(multi, easy);
        // Any complete HTTP answer lands here, a 404 or 500 included; only transport errors take
        // the other branch.
        if (result == CURLE_OK) {
          long status = 0;
          curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
          // Curl owns this string and frees it with the handle, so it is copied before `finish`;
          // it is null when the answer names no type.
          char* type = nullptr;
          curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
          t->response.status = status;
          t->response.contentType = type ? type : "";
        } else {
          t->response = HttpResponse{};
          t->response.failure = FetchFailure::network;
        }
        finish(std::move(t));
      }

      // Time limits cover the wait for the response headers only.
      auto now = Clock::now();
      int waitMs = 1000;
      // Collected first and aborted afterwards, because an abort erases from the map being walked.
      std::vector<CURL*> late;
      for (auto& [easy, t] : running) {
        if (!t->hasDeadline || t->headersArrived) continue;
        if (t->deadline <= now) {
          late.push_back(easy);
        } else {
          // The cast rounds down, so one is added: with 0.4 ms left the wait is 1 ms instead of 0,
          // which would spin until the deadline.
          auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t->deadline - now).count() + 1;
          waitMs = std::min<int>(waitMs, static_cast<int>(ms));
        }
      }
      for (CURL* easy : late) abort(easy, FetchFailure::timeout);
      if (!late.empty()) continue;
      // Returns early on socket activity or a wakeup. A wakeup sent before the call is remembered,
      // so work queued since the swap does not wait out the full time.
      curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    // On shutdown, callers of running transfers get `aborted`; the handles are freed by the
    // `clear` after the loop.
    for (auto& [easy, t] : running) {
      curl_multi_remove_handle(multi, easy);
      t->response = HttpResponse{};
      t->response.failure = FetchFailure::aborted;
      auto done = std::move(t->done);
      done(std::move(t->response));
    }
    running.clear();
  }
};

HttpEngine& HttpEngine::instance() {
  static HttpEngine engine;
  return engine;
}

HttpEngine::HttpEngine() : impl_(new Impl) {
  // Must run before any other thread could use curl.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_->multi = curl_multi_init();
  if (!impl_->multi) throw std::runtime_error("Could not start the network");
  // Started last, since the loop uses the multi handle at once.
  impl_->thread = std::thread([this] { impl_->loop(); });
}

HttpEngine::~HttpEngine() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  // The thread must be gone before the multi handle and `impl_` are released, as it uses both
  // until it returns.
  if (impl_->thread.joinable()) impl_->thread.join();
  curl_multi_cleanup(impl_->multi);
  delete impl_;
  curl_global_cleanup();
}

// The callback may already have run by the time the id is returned, because the network thread can
// take the transfer as soon as the lock is released.
std::uint64_t HttpEngine::submit(HttpRequest request, Done done) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  std::uint64_t id;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    t->id = id;
    impl_->incoming.push_back(std::move(t));
  }
  curl_multi_wakeup(impl_->multi);
  return id;
}

// Only asks for the cancellation; the network thread carries it out, and a transfer that finishes
// first keeps its real result.
void HttpEngine::cancel(std::uint64_t id) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->cancels.push_back(id);
  }
  curl_multi_wakeup(impl_->multi);
}

}  // namespace zqr::runtime
