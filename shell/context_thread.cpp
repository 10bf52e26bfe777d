/*
 * Builds the application context on a separate pthread with a chosen stack size, and waits for
 * that thread to finish. The factory and the result record reach the thread by address in a Job on
 * the caller's stack, which stays valid because the caller joins before returning. Exceptions are
 * caught on the thread and turned into a Panicked outcome with their message.
 */
#include "context_thread.hpp"

#include <pthread.h>

#include <exception>

namespace varnel::shell {
namespace {

struct Job {
  const ContextFactory* factory;
  ContextBuild* result;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), k_context_thread_name);
  try {
    job->result->context = std::make_unique<AppContext>((*job->factory)());
    job->result->outcome = ContextBuild::Outcome::Built;
  } catch (const std::exception& e) {
    job->result->outcome = ContextBuild::Outcome::Panicked;
    job->result->panic_message = e.what();
  } catch (...) {
    job->result->outcome = ContextBuild::Outcome::Panicked;
    job->result->panic_message = "unknown exception";
  }
  return nullptr;
}

}  // namespace

ContextBuild build_context_on_thread(const ContextFactory& factory, std::size_t stack_size) {
  ContextBuild result;
  Job job{&factory, &result};

  pthread_attr_t attributes;
  int rc = pthread_attr_init(&attributes);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attributes, stack_size);
    if (rc == 0) rc = pthread_create(&thread, &attributes, &context_thread_main, &job);
    pthread_attr_destroy(&attributes);
  }
  // rc holds the first pthread error code. No thread was started in that case, so there is nothing
  // to join.
  if (rc != 0) {
    result.outcome = ContextBuild::Outcome::ThreadNotCreated;
    result.error_number = rc;
    return result;
  }
  pthread_join(thread, nullptr);
  return result;
}

}  // namespace varnel::shell
