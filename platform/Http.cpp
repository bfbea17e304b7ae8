#include "platform/Http.h"

#include "platform/FileUtil.h"
#include "platform/Thread.h"
#include "platform/WindowsPath.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

namespace {

// libcurl is loaded with the first request, not with the program: it and
// the libraries it brings (TLS, LDAP, SSH, IDN...) took a resident host
// longer to load than the whole rest of its start, for downloads that come
// later, on worker threads.
struct Curl {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    std::string error; // why it could not be loaded; empty when it was
};

template <typename Function>
bool Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Loaded and initialised once, on first use, for the rest of the process.
const Curl& LoadedCurl()
{
    static const Curl curl = [] {
        Curl loaded;
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            loaded.error = std::string("libcurl cannot be loaded: ") + ::dlerror();
            return loaded;
        }
        const bool resolved = Resolve(library, "curl_global_init", loaded.globalInit) &&
                              Resolve(library, "curl_easy_init", loaded.easyInit) &&
                              Resolve(library, "curl_easy_setopt", loaded.easySetopt) &&
                              Resolve(library, "curl_easy_getinfo", loaded.easyGetinfo) &&
                              Resolve(library, "curl_easy_cleanup", loaded.easyCleanup) &&
                              Resolve(library, "curl_multi_init", loaded.multiInit) &&
                              Resolve(library, "curl_multi_add_handle", loaded.multiAddHandle) &&
                              Resolve(library, "curl_multi_remove_handle", loaded.multiRemoveHandle) &&
                              Resolve(library, "curl_multi_perform", loaded.multiPerform) &&
                              Resolve(library, "curl_multi_info_read", loaded.multiInfoRead) &&
                              Resolve(library, "curl_multi_poll", loaded.multiPoll) &&
                              Resolve(library, "curl_multi_wakeup", loaded.multiWakeup) &&
                              Resolve(library, "curl_multi_cleanup", loaded.multiCleanup);
        if (!resolved) {
            // Kept loaded: a library once loaded may hold state of its own.
            loaded = Curl{};
            loaded.error = "libcurl lacks a function the requests need";
            return loaded;
        }
        loaded.globalInit(CURL_GLOBAL_DEFAULT);
        return loaded;
    }();
    return curl;
}

bool IsHttpAddress(const std::string& url)
{
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return url.find("://") == scheme.size() && (scheme == "http" || scheme == "https");
}

std::string Trim(std::string text)
{
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

HttpError ErrorOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return HttpError::None;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpError::Redirect;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError::TooLarge;
    case CURLE_PARTIAL_FILE:
        return HttpError::Truncated;
    default:
        return HttpError::Transfer;
    }
}

// What failed, for log lines: the status only when the status is what
// failed, else the kind of failure with what libcurl said of it.
std::string DetailOf(HttpError error, long status, const char* curlText, std::size_t limit)
{
    switch (error) {
    case HttpError::Status:
        return "HTTP status " + std::to_string(status);
    case HttpError::TooLarge:
        return "the body exceeds " + std::to_string(limit) + " bytes";
    case HttpError::File:
        return "the body could not be written to its file";
    case HttpError::Aborted:
        return "aborted";
    default:
        return curlText[0] ? curlText : HttpErrorName(error);
    }
}

} // namespace

const char* HttpErrorName(HttpError error)
{
    switch (error) {
    case HttpError::None:
        return "none";
    case HttpError::BadAddress:
        return "not an http or https address";
    case HttpError::Connect:
        return "no connection";
    case HttpError::Timeout:
        return "timed out";
    case HttpError::Redirect:
        return "redirect refused";
    case HttpError::Status:
        return "status not 2xx";
    case HttpError::TooLarge:
        return "body over the size limit";
    case HttpError::Truncated:
        return "body truncated";
    case HttpError::File:
        return "file not written";
    case HttpError::Aborted:
        return "aborted";
    case HttpError::Transfer:
        return "transfer failed";
    }
    return "unknown";
}

namespace {

HttpResponse HttpFailure(HttpError error, std::string detail)
{
    HttpResponse response;
    response.error = error;
    response.detail = std::move(detail);
    return response;
}

struct HttpTimeouts {
    long connectMs;
    long totalMs;
};

// Why a request is not sent (not an http address, the deadline passed,
// libcurl missing); none when it is. The time left before the deadline
// bounds the request's time-outs, rounded up to whole milliseconds.
std::optional<HttpResponse> HttpRefusal(const std::string& url, std::chrono::steady_clock::time_point deadline,
                                        HttpTimeouts& timeouts)
{
    if (!IsHttpAddress(url))
        return HttpFailure(HttpError::BadAddress, url);
    if (deadline != std::chrono::steady_clock::time_point::max()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return HttpFailure(HttpError::Timeout, "the deadline passed before the request");
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        timeouts.connectMs = std::min<long>(timeouts.connectMs, static_cast<long>(left));
        timeouts.totalMs = std::min<long>(timeouts.totalMs, static_cast<long>(left));
    }
    if (const Curl& curl = LoadedCurl(); !curl.error.empty())
        return HttpFailure(HttpError::Transfer, curl.error);
    return std::nullopt;
}

// One request's exchange: its libcurl handles, and what the callbacks fill in.
struct HttpTransfer {
    HttpTransfer(const Curl& loaded, std::FILE* target, std::size_t bodyLimit)
        : curl(loaded), easy(loaded.easyInit()), multi(loaded.multiInit()), file(target), limit(bodyLimit)
    {
    }
    ~HttpTransfer()
    {
        curl.multiRemoveHandle(multi, easy);
        curl.easyCleanup(easy);
        curl.multiCleanup(multi);
    }
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // The request's options, its callbacks, and the handle added to the
    // multi handle that runs it.
    void SetUp(const std::string& url, bool head, const HttpOptions& options, const HttpTimeouts& timeouts)
    {
        curl.easySetopt(easy, CURLOPT_URL, url.c_str());
        curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl.easySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl.easySetopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl.easySetopt(easy, CURLOPT_MAXREDIRS, options.maxRedirects);
        curl.easySetopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
        if (!options.referer.empty())
            curl.easySetopt(easy, CURLOPT_REFERER, options.referer.c_str());
        curl.easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs);
        curl.easySetopt(easy, CURLOPT_TIMEOUT_MS, timeouts.totalMs);
        // A HEAD answer announces the body's length but carries none.
        if (!head)
            curl.easySetopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
        curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl.easySetopt(easy, CURLOPT_PROXY, ""); // the machine's servers are reached directly
        curl.easySetopt(easy, CURLOPT_NOBODY, head ? 1L : 0L);
        curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
        curl.easySetopt(easy, CURLOPT_WRITEDATA, this);
        curl.easySetopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
        curl.easySetopt(easy, CURLOPT_HEADERDATA, this);
        curl.easySetopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl.multiAddHandle(multi, easy);
    }

    // Runs the exchange until it is done, fails or is aborted; Abort wakes
    // the wait.
    void Perform(const std::atomic<bool>& aborted)
    {
        while (!done && !aborted) {
            int active = 0;
            if (curl.multiPerform(multi, &active) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl.multiInfoRead(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (!done)
                curl.multiPoll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    // The answer: its status, and what failed first (the exchange, the body's
    // limit or file, libcurl's result, a status other than 2xx). The
    // transfer's last step: the body moves out.
    HttpResponse Result(bool aborted)
    {
        curl.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
        if (!done) {
            response.error = aborted ? HttpError::Aborted : HttpError::Transfer;
        } else if (overLimit) {
            response.error = HttpError::TooLarge;
        } else if (writeFailed) {
            response.error = HttpError::File;
        } else {
            response.error = ErrorOf(result);
            if (response.error == HttpError::None && (response.status < 200 || response.status > 299))
                response.error = HttpError::Status;
        }
        if (!response.Ok())
            response.detail = DetailOf(response.error, response.status, errorText, limit);
        return std::move(response);
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* t = static_cast<HttpTransfer*>(self);
        const std::size_t bytes = size * count;
        if (t->received + bytes > t->limit) {
            t->overLimit = true;
            return 0; // ends the transfer
        }
        t->received += bytes;
        if (!t->file) {
            t->response.body.append(data, bytes);
            return bytes;
        }
        if (std::fwrite(data, 1, bytes, t->file) != bytes) {
            t->writeFailed = true;
            return 0;
        }
        return bytes;
    }

    // Keeps the headers of the last answer: a redirect's are dropped when the
    // next status line comes.
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* t = static_cast<HttpTransfer*>(self);
        const std::string line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0) {
            t->response.headers.clear();
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            std::string name = Trim(line.substr(0, colon));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            t->response.headers[name] = Trim(line.substr(colon + 1));
        }
        return size * count;
    }

    const Curl& curl;
    CURL* easy;
    CURLM* multi;
    char errorText[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    std::FILE* file = nullptr; // the body goes here when set, else into response.body
    std::size_t received = 0;
    std::size_t limit = 0;
    bool overLimit = false;
    bool writeFailed = false;
    bool done = false;
    CURLcode result = CURLE_OK;
};

} // namespace

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options))
{
}

HttpClient::~HttpClient() = default;

void HttpClient::Abort()
{
    std::lock_guard lock(mutex_);
    aborted_ = true;
    if (running_)
        LoadedCurl().multiWakeup(static_cast<CURLM*>(running_)); // loaded: a transfer runs
}

void HttpClient::SetDeadline(std::chrono::steady_clock::time_point deadline)
{
    deadline_ = deadline;
}

HttpResponse HttpClient::Get(const std::string& url)
{
    return Run(url, false, nullptr);
}

HttpResponse HttpClient::Head(const std::string& url)
{
    return Run(url, true, nullptr);
}

HttpResponse HttpClient::Download(const std::string& url, const std::filesystem::path& target)
{
    const std::filesystem::path partial =
        target.string() + ".part." + std::to_string(CurrentProcessId()) + "." + std::to_string(CurrentThreadId());
    // A folder of the machine linked elsewhere would take the file out of it.
    if (HasLinkBelowRoot(target.parent_path()))
        return HttpFailure(HttpError::File, target.string() + " is reached through a symbolic link");
    const RegularFile opened = OpenRegularFileForWriting(partial, O_WRONLY | O_CREAT | O_TRUNC);
    const int fd = opened.fd;
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return HttpFailure(HttpError::File, "cannot create " + partial.string() + ": " +
                                                (opened.why.empty() ? std::strerror(errno) : opened.why));
    }
    HttpResponse response = Run(url, false, file);
    const bool flushed = std::fclose(file) == 0;
    std::error_code ec;
    if (response.Ok() && !flushed) {
        response.error = HttpError::File;
        response.detail = "cannot write " + partial.string();
    }
    if (response.Ok()) {
        std::filesystem::rename(partial, target, ec);
        if (ec) {
            response.error = HttpError::File;
            response.detail = "cannot rename to " + target.string() + ": " + ec.message();
        }
    }
    if (!response.Ok())
        std::filesystem::remove(partial, ec);
    return response;
}

HttpResponse HttpClient::Run(const std::string& url, bool head, std::FILE* file)
{
    HttpTimeouts timeouts{options_.connectTimeoutMs, options_.totalTimeoutMs};
    if (std::optional<HttpResponse> refused = HttpRefusal(url, deadline_, timeouts))
        return *refused;
    HttpTransfer transfer(LoadedCurl(), file, options_.maxBodyBytes);
    transfer.SetUp(url, head, options_, timeouts);
    {
        std::lock_guard lock(mutex_);
        running_ = transfer.multi;
    }
    transfer.Perform(aborted_);
    {
        std::lock_guard lock(mutex_);
        running_ = nullptr;
    }
    HttpResponse response = transfer.Result(aborted_);
    // libcurl times a transfer on its own clock from its own start: one that
    // the deadline ended may return a moment before the deadline. It returns
    // at the deadline, so that the caller finds the deadline passed.
    constexpr auto kClockSlack = std::chrono::milliseconds(20);
    if (response.error == HttpError::Timeout && deadline_ != std::chrono::steady_clock::time_point::max() &&
        deadline_ - std::chrono::steady_clock::now() < kClockSlack)
        std::this_thread::sleep_until(deadline_);
    return response;
}

} // namespace Platform
