/*
 * Delivers account e-mails and records each one in the mail_outbox table. Without SMTP, send
 * writes a row already marked sent with transport 'log' and prints the recipient, subject, code
 * and link to the log. With SMTP, send stores the full body and queues a job, and one worker
 * thread takes jobs in order, formats an RFC 5322 message, sends it through libcurl and updates
 * the row. flush waits until nothing is queued or in flight, and the destructor drops queued jobs
 * and joins the worker.
 */
#include "auth/mailer.hpp"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "auth/crypto.hpp"
#include "core/curl_handle.hpp"
#include "core/encoding.hpp"
#include "core/ids.hpp"

namespace varnel::auth {
namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string::npos; }

// The bare address inside "Name <addr>", or the text itself.
std::string address_of(std::string_view from) {
  // Uses the first '<' and the last '>': "Ann <a@b>" gives "a@b"; text lacking either one, or with
  // them reversed, comes back whole.
  const auto open = from.find('<');
  const auto close = from.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    return std::string(from.substr(open + 1, close - open - 1));
  }
  return std::string(from);
}

std::string one_line(std::string_view s) {
  std::string out(s);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return out;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Host of the SMTP URL without credentials, for log lines.
std::string smtp_host(const std::string& url) {
  const auto scheme_end = url.find("://");
  std::string rest = scheme_end == std::string::npos ? url : url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const auto at = rest.rfind('@');
  return at == std::string::npos ? rest : rest.substr(at + 1);
}

bool loopback_host(const std::string& host_port) {
  std::string host = host_port;
  if (!host.empty() && host.front() == '[') {
    host = host.substr(1, host.find(']') - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

struct Upload {
  const std::string* data;
  std::size_t offset = 0;
};

// libcurl read callback: copies at most size*count bytes from the current offset and returns 0
// once the message is used up, which ends the upload.
std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const std::size_t left = upload->data->size() - upload->offset;
  const std::size_t n = std::min(left, size * count);
  std::memcpy(buffer, upload->data->data() + upload->offset, n);
  upload->offset += n;
  return n;
}

// Empty on success, else curl's description of the failure (never the URL's credentials).
std::string smtp_send(const MailerConfig& config, const Mail& mail, const std::string& message) {
  try {
    core::CurlHandle handle;
    CURL* curl = handle.get();
    Upload upload{&message};
    const std::string from = "<" + address_of(config.from) + ">";
    const core::CurlList recipients({"<" + mail.to + ">"});
    curl_easy_setopt(curl, CURLOPT_URL, config.smtp_url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Keeps libcurl from using signals for its timeouts, as a multithreaded program needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(config.timeout.count()));
    if (config.smtp_url.rfind("smtp://", 0) == 0) {
      // Credentials never cross the network in the clear: STARTTLS is required unless the mail
      // server is on this machine.
      curl_easy_setopt(curl, CURLOPT_USE_SSL,
                       loopback_host(smtp_host(config.smtp_url))
                           ? static_cast<long>(CURLUSESSL_TRY)
                           : static_cast<long>(CURLUSESSL_ALL));
    }
    const CURLcode rc = curl_easy_perform(curl);
    return rc == CURLE_OK ? std::string() : std::string(curl_easy_strerror(rc));
  } catch (const std::runtime_error&) {
    return "could not start the SMTP client";
  }
}

}  // namespace

std::string format_message(const MailerConfig& config, const Mail& mail,
                           const std::string& message_id) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  // A non-ASCII subject becomes a base64 RFC 2047 encoded word, so the header stays 7-bit.
  const std::string subject = is_ascii(mail.subject)
                                  ? mail.subject
                                  : "=?UTF-8?B?" + core::base64_encode(mail.subject) + "?=";
  std::string body;
  body.reserve(mail.text.size() + 64);
  // Normalises line ends to CRLF as SMTP requires: bare CRs are dropped and each LF becomes CRLF,
  // so with the terminator added below "a\r\nb" ends up as "a\r\nb\r\n".
  for (std::size_t i = 0; i < mail.text.size(); ++i) {
    const char c = mail.text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      body += "\r\n";
    } else {
      body.push_back(c);
    }
  }
  if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
  // The Message-ID domain is the part of the sender address after its '@'; without an '@', npos +
  // 1 wraps to 0 and the whole address is used.
  const std::string domain = address_of(config.from).substr(address_of(config.from).find('@') + 1);
  return "Date: " + std::string(date) + "\r\nTo: <" + mail.to + ">\r\nFrom: " + config.from +
         "\r\nSubject: " + subject + "\r\nMessage-ID: <" + message_id + "@" + domain +
         ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n" +
         body;
}

Mailer::Mailer(MailerConfig config) : config_(std::move(config)) {
  // The sender is copied raw into the From header, so a line break in it could add further
  // headers.
  if (has_line_break(config_.from)) throw std::invalid_argument("the mail sender has a line break");
  if (smtp_enabled()) {
    if (config_.smtp_url.rfind("smtp://", 0) != 0 && config_.smtp_url.rfind("smtps://", 0) != 0) {
      throw std::invalid_argument("the SMTP URL must begin with smtp:// or smtps://");
    }
    // The worker exists only when SMTP is enabled; otherwise send finishes all its work on the
    // caller's thread.
    worker_ = std::thread([this] { run(); });
  }
}

Mailer::~Mailer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (!queue_.empty()) {
      spdlog::warn("mail: {} message(s) left unsent in mail_outbox at shutdown", queue_.size());
    }
    // Queued jobs are dropped, not delivered, so their outbox rows keep their body and get no
    // sent_at.
    queue_.clear();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void Mailer::send(store::Store& store, const Mail& mail) {
  // Accepts only one bare address: no line breaks, angle brackets, spaces, commas or semicolons,
  // and at least one '@', since it is placed inside <> in both the envelope and the To header.
  if (mail.to.empty() || has_line_break(mail.to) ||
      mail.to.find_first_of("<> ,;") != std::string::npos ||
      mail.to.find('@') == std::string::npos) {
    throw std::invalid_argument("the mail recipient is not a single address");
  }
  if (has_line_break(mail.subject))
    throw std::invalid_argument("the mail subject has a line break");

  const std::string id = core::new_uuid();
  const std::int64_t created = now_ms();
  if (config_.observer) config_.observer(mail);
  if (!smtp_enabled()) {
    // The log line below is the message; the row records only that it went out.
    store.execute(
        "INSERT INTO mail_outbox (id, recipient, subject, body, kind, created_at, sent_at, "
        "transport) VALUES ($1, $2, $3, '', $4, $5, $6, 'log')",
        {id, mail.to, mail.subject, mail.kind, created, created});
    std::string line =
        "[mail] to=" + one_line(mail.to) + " subject=\"" + one_line(mail.subject) + "\"";
    if (!mail.code.empty()) line += " code=" + one_line(mail.code);
    if (!mail.link.empty()) line += " link=" + one_line(mail.link);
    spdlog::info("{}", line);
    return;
  }
  // The body is kept until delivery succeeds, and the row is written before the job is queued, so
  // deliver always has a row to update.
  store.execute(
      "INSERT INTO mail_outbox (id, recipient, subject, body, kind, created_at) "
      "VALUES ($1, $2, $3, $4, $5, $6)",
      {id, mail.to, mail.subject, mail.text, mail.kind, created});
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Job{&store, id, mail});
  }
  wake_.notify_one();
}

void Mailer::flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void Mailer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Stopping wins over pending work: the loop exits even if jobs remain.
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // busy_ marks a job in flight while the lock is released, so flush does not return while the
    // last job is still being sent.
    busy_ = true;
    lock.unlock();
    deliver(job);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

void Mailer::deliver(const Job& job) {
  const std::string error = smtp_send(config_, job.mail, format_message(config_, job.mail, job.id));
  try {
    if (error.empty()) {
      // Delivered: the body (a live link or code, perhaps) is no longer ours to keep.
      job.store->execute(
          "UPDATE mail_outbox SET sent_at = $1, transport = 'smtp', body = '', error = NULL "
          "WHERE id = $2",
          {now_ms(), job.id});
      spdlog::info("mail: delivered message {} via {}", job.id, smtp_host(config_.smtp_url));
    } else {
      job.store->execute("UPDATE mail_outbox SET error = $1, transport = 'smtp' WHERE id = $2",
                         {error, job.id});
      spdlog::error("mail: delivery of message {} via {} failed: {}", job.id,
                    smtp_host(config_.smtp_url), error);
    }
  } catch (const std::exception& e) {
    spdlog::error("mail: could not record the delivery of message {}: {}", job.id, e.what());
  }
}

}  // namespace varnel::auth
