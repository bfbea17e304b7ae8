#include "platform/Http.h"

#include "platform/Thread.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

namespace {

void InitialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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

// What the callbacks of one transfer fill in.
struct HttpClient::Transfer {
    HttpResponse response;
    std::FILE* file = nullptr; // the body goes here when set, else into response.body
    std::size_t received = 0;
    std::size_t limit = 0;
    bool overLimit = false;
    bool writeFailed = false;

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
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
        auto* t = static_cast<Transfer*>(self);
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
};

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options))
{
    InitialiseCurl();
}

HttpClient::~HttpClient() = default;

void HttpClient::Abort()
{
    std::lock_guard lock(mutex_);
    aborted_ = true;
    if (running_)
        curl_multi_wakeup(static_cast<CURLM*>(running_));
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
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        HttpResponse failed;
        failed.error = HttpError::File;
        failed.detail = "cannot create " + partial.string();
        return failed;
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
    Transfer transfer;
    transfer.file = file;
    transfer.limit = options_.maxBodyBytes;
    if (!IsHttpAddress(url)) {
        transfer.response.error = HttpError::BadAddress;
        transfer.response.detail = url;
        return transfer.response;
    }

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options_.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.userAgent.c_str());
    if (!options_.referer.empty())
        curl_easy_setopt(easy, CURLOPT_REFERER, options_.referer.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
    // A HEAD answer announces the body's length but carries none.
    if (!head)
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // the machine's servers are reached directly
    curl_easy_setopt(easy, CURLOPT_NOBODY, head ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_multi_add_handle(multi, easy);
    {
        std::lock_guard lock(mutex_);
        running_ = multi;
    }

    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !aborted_) {
        int active = 0;
        if (curl_multi_perform(multi, &active) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (!done)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard lock(mutex_);
        running_ = nullptr;
    }

    HttpResponse& response = transfer.response;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    if (!done) {
        response.error = aborted_ ? HttpError::Aborted : HttpError::Transfer;
    } else if (transfer.overLimit) {
        response.error = HttpError::TooLarge;
    } else if (transfer.writeFailed) {
        response.error = HttpError::File;
    } else {
        response.error = ErrorOf(result);
        if (response.error == HttpError::None && (response.status < 200 || response.status > 299))
            response.error = HttpError::Status;
    }
    if (!response.Ok())
        response.detail = errorText[0] ? errorText : "HTTP status " + std::to_string(response.status);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    return response;
}

} // namespace Platform
