/*
 * Checks that the application context is built by the supplied function on a separate thread named
 * varnel-context with an 8 MiB stack. It also checks that exceptions and thread-creation failures
 * come back as outcomes in ContextBuild rather than escaping to the caller.
 */
#include "context_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <stdexcept>

namespace varnel::shell {
namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack_size = 0;
  char name[16] = {};
  const pthread_t caller = pthread_self();
  bool other_thread = false;

  // The builder reads its own stack size, name and thread identity from inside the new thread and
  // stores them for the checks below.
  const ContextBuild built = build_context_on_thread([&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = !pthread_equal(caller, pthread_self());
    AppContext context;
    context.config.product_name = "built";
    return context;
  });

  ASSERT_EQ(built.outcome, ContextBuild::Outcome::Built);
  ASSERT_NE(built.context, nullptr);
  EXPECT_EQ(built.context->config.product_name, "built");
  // 8 * 1024 * 1024 = 8388608 bytes.
  EXPECT_EQ(stack_size, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "varnel-context");
  EXPECT_TRUE(other_thread);
}

TEST(ContextThread, ReportsAPanicInsteadOfPropagatingIt) {
  const ContextBuild built =
      build_context_on_thread([]() -> AppContext { throw std::runtime_error("table broken"); });
  EXPECT_EQ(built.outcome, ContextBuild::Outcome::Panicked);
  EXPECT_EQ(built.panic_message, "table broken");
  EXPECT_EQ(built.context, nullptr);

  // A thrown value that is not an exception object still counts as a panic.
  const ContextBuild odd = build_context_on_thread([]() -> AppContext { throw 42; });
  EXPECT_EQ(odd.outcome, ContextBuild::Outcome::Panicked);
}

TEST(ContextThread, ReportsAThreadThatCannotBeCreated) {
  bool ran = false;
  const ContextBuild built = build_context_on_thread(
      [&] {
        ran = true;
        return AppContext{};
      },
      SIZE_MAX / 2);
  EXPECT_EQ(built.outcome, ContextBuild::Outcome::ThreadNotCreated);
  EXPECT_NE(built.error_number, 0);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace varnel::shell
