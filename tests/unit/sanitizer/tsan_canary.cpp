// A program with two planted threading faults, one per argument, for the test that
// proves ThreadSanitizer still reports faults of our own code under the project's
// suppressions. Built with the rest of the tree, so it carries the build's sanitizer.
//   kestrow_tsan_canary race     two threads write one counter without a lock
//   kestrow_tsan_canary unlock   a mutex nobody locked is unlocked
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int unguarded_counter = 0;

// Both threads run this; no lock, no atomic: a data race by design.
__attribute__((noinline)) void plant_race() {
    for (int i = 0; i < 1000; ++i)
        unguarded_counter = unguarded_counter + 1;
}

__attribute__((noinline)) void plant_unlock_of_unlocked_mutex() {
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_unlock(&mutex);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "race") == 0) {
        std::thread first(plant_race);
        std::thread second(plant_race);
        first.join();
        second.join();
        std::printf("counter %d\n", unguarded_counter);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "unlock") == 0) {
        plant_unlock_of_unlocked_mutex();
        return 0;
    }
    std::fprintf(stderr, "usage: kestrow_tsan_canary race|unlock\n");
    return 2;
}
