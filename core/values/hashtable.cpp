// Services shared by the chained hash tables of the system: the prime list
// of bucket counts and the HELP statistics printer.
#include "kwo.h"

namespace {

const int kPrimes[] = {421,    1051,   2137,    4397,    8831,    17729,   35521,   71089,
                       142183, 284521, 569047, 1138097, 2276201, 4552403, 9104807, 18209621};

const uint32_t kLine = KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE;

// Entries of every table served here begin with their next pointer.
inline void *entry_next(void *e) { return *static_cast<void **>(e); }

int chain_length(void *head) {
  int n = 0;
  for (void *e = head; e; e = entry_next(e)) ++n;
  return n;
}

void print_run(int first, int last, int len) {
  if (first == last)
    KWO_ToutPrintf(kLine, "        [%d] %d", first, len);
  else
    KWO_ToutPrintf(kLine, "        [%d - %d] %d", first, last, len);
}

}  // namespace

extern "C" {

KWO_EXPORT int KWO_HashTableNextSize(int n) {
  for (int p : kPrimes)
    if (p > n) return p;
  return n;
}

KWO_EXPORT void KWO_HashTableHelp(void **buckets, int n, const char *title, KWO_HASH_COUNT_CB count_callback,
                                  KWO_HASH_NAME_FN name_fn) {
  KWO_ToutPrintf(kLine, "%s hash table:", title);
  int total = 0, shortest = 0, longest = 0, empty = 0;
  for (int b = 0; b < n; ++b) {
    int len = chain_length(buckets[b]);
    total += len;
    if (b == 0 || len < shortest) shortest = len;
    if (len > longest) longest = len;
    if (len == 0) ++empty;
  }
  if (count_callback) count_callback(total);
  KWO_ToutPrintf(kLine, "    Total # entries:  %d", total);
  KWO_ToutPrintf(kLine, "    Shortest bucket chain:  %d", shortest);
  KWO_ToutPrintf(kLine, "    Longest bucket chain:  %d", longest);
  float empty_pct = n > 0 ? static_cast<float>(empty) / static_cast<float>(n) * 100.0f : 0.0f;
  KWO_ToutPrintf(kLine, "    # of empty slots:  %d/%d  (%f%%)", empty, n, static_cast<double>(empty_pct));
  if (total > 0) {
    float avg = static_cast<float>(total) / static_cast<float>(n - empty);
    KWO_ToutPrintf(kLine, "    Average non-empty bucket chain length:  %f", static_cast<double>(avg));
  }
  KWO_ToutPrintf(kLine, "    %s hash table contents:", title);
  int run_start = 0, run_len = -1;
  for (int b = 0; b < n; ++b) {
    if (!KWO_ToutMoreContinue()) return;
    int len = chain_length(buckets[b]);
    if (name_fn) {
      if (len == 0) {
        if (run_len < 0) {
          run_start = b;
          run_len = 0;
        }
        if (b == n - 1 || buckets[b + 1]) {
          print_run(run_start, b, 0);
          run_len = -1;
        }
        continue;
      }
      KWO_ToutPrintf(kLine, "        [%d] %d", b, len);
      for (void *e = buckets[b]; e; e = entry_next(e)) KWO_ToutPrintf(kLine, "            >%s<", name_fn(e));
    } else {
      // Consecutive buckets of equal chain length fold into one line.
      if (run_len >= 0 && len != run_len) print_run(run_start, b - 1, run_len);
      if (run_len != len) {
        run_start = b;
        run_len = len;
      }
      if (b == n - 1) print_run(run_start, b, run_len);
    }
  }
}

}  // extern "C"
