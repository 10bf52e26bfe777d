#pragma once
namespace varnel::bench {

// Prints the figures of a MongoDB table page through the whole server against the driver alone.
void mongodb_page_bench(int iterations);

}  // namespace varnel::bench
