#pragma once
// HTTP requests to the maker's servers (standing in for WinHTTP and
// URLDownloadToFile): GET of a body into memory or into a file, and HEAD for
// the headers. Only http and https, also for redirects; a bounded number of
// redirects; connect and total time-outs; a cap on the body; a 2xx answer
// required. A transfer in progress can be aborted from another thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace Platform {

struct HttpOptions {
    std::string userAgent = "KX";
    std::string referer;      // sent when not empty
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 60000;
    std::size_t maxBodyBytes = 1024 * 1024;
    long maxRedirects = 5;
};

enum class HttpError {
    None,
    BadAddress,   // not an http or https address
    Connect,      // no connection (refused, unknown host)
    Timeout,      // connect or total time-out
    Redirect,     // too many redirects, or one to another scheme
    Status,       // the final answer was not 2xx
    TooLarge,     // the body exceeds maxBodyBytes
    Truncated,    // the body ended before its announced length
    File,         // the target file could not be written
    Aborted,      // Abort was called
    Transfer,     // any other failure of the exchange
};

// A short English name of the error, for log lines.
const char* HttpErrorName(HttpError error);

struct HttpResponse {
    HttpError error = HttpError::None;
    long status = 0;                            // of the final answer; 0 when none came
    std::map<std::string, std::string> headers; // of the final answer, names lower-cased
    std::string body;                           // Get only
    std::string detail;                         // what went wrong, for log lines

    bool Ok() const { return error == HttpError::None; }
};

// One client per worker. Requests run one at a time on the calling thread.
class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResponse Get(const std::string& url);
    HttpResponse Head(const std::string& url);
    // The body goes to a temporary file beside target, renamed to target only
    // when the whole body arrived with a 2xx answer; otherwise target is left
    // as it was.
    HttpResponse Download(const std::string& url, const std::filesystem::path& target);

    // Any thread: ends the running transfer at once with HttpError::Aborted,
    // and every later one before it starts. Stays in force.
    void Abort();
    // Every later request ends by this time (HttpError::Timeout), and one
    // that it ends returns once it has passed; one that would start after it
    // is not sent. Set before the requests.
    void SetDeadline(std::chrono::steady_clock::time_point deadline);

private:
    HttpResponse Run(const std::string& url, bool head, std::FILE* file);

    HttpOptions options_;
    std::atomic<bool> aborted_{false};
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::mutex mutex_;
    void* running_ = nullptr; // the multi handle of the running transfer, under mutex_
};

} // namespace Platform
