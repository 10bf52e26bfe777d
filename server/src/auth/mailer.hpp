#pragma once
// Outgoing mail. Every message becomes a row of `mail_outbox` (recipient, subject, kind, times).
// With an SMTP URL (smtp:// with STARTTLS, or smtps://) the row holds the body until a background
// thread has handed it to the mail server; then the body is cleared, since it may carry a live
// sign-in link or code. A failed delivery keeps its body and error. Without SMTP, the message goes
// to the server log as ONE line beginning "[mail]" with the recipient, the subject and the code or
// link it carries — how a person (or an end-to-end test) completes a flow on a machine without
// mail — and that line is its only copy: the row never holds the body.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "store/store.hpp"

namespace varnel::auth {

struct Mail {
  std::string to;
  std::string subject;
  std::string text;  // plain-text body
  std::string code;  // the one-time code in the body, if any
  std::string link;  // the link in the body, if any
  // What the message is about, kept after the body is gone: signup, recovery, password_changed,
  // email_code, welcome, new_account, project_change, …
  std::string kind = "other";
};

struct MailerConfig {
  std::string smtp_url;  // empty: log only. "smtp://user:pass@host:587", "smtps://host:465"
  std::string from = "Varnel <no-reply@localhost>";
  std::chrono::seconds timeout{20};
  // Sees each message as it is handed over (tests read codes and links here, as a person would
  // read the mailbox).
  std::function<void(const Mail&)> observer = nullptr;
};

class Mailer {
 public:
  explicit Mailer(MailerConfig config = {});
  ~Mailer();  // finishes the delivery in progress; queued rows stay unsent in the outbox
  Mailer(const Mailer&) = delete;
  Mailer& operator=(const Mailer&) = delete;

  // Throws std::invalid_argument when the recipient or subject could smuggle in headers. The
  // store must outlive the Mailer (deliveries update the row later).
  void send(store::Store& store, const Mail& mail);

  bool smtp_enabled() const { return !config_.smtp_url.empty(); }

  // Blocks until every queued delivery has been attempted.
  void flush();

 private:
  struct Job {
    store::Store* store;
    std::string id;
    Mail mail;
  };
  void run();
  void deliver(const Job& job);

  MailerConfig config_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

// The RFC 5322 message (headers and CRLF body) that goes over SMTP; exposed for tests.
std::string format_message(const MailerConfig& config, const Mail& mail,
                           const std::string& message_id);

}  // namespace varnel::auth
