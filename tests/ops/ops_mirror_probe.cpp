// Applies variable-information reports read from standard input to a
// mirror, for the mirror test. Arguments name the reports in order:
// "stack", "sysv" or "heap" (the body of response 10, 11 or 12 without the
// response byte and tail). After each report the probe prints the summary
// and the whole mirror, or "err <code>" and stops at the first failure.
// "limit:MB" lets the process map at most MB more megabytes from then on, so
// that a large value cannot be allocated ("limit unavailable" in a build
// with the address sanitizer, which maps its own shadow memory).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kwo/ops.h"
#include "ops_mirror.h"

namespace {

void print_node(const KWO_OPSVarNode *n, int depth) {
  for (; n; n = n->next) {
    char idx[198];
    KWO_OPSFormatDisplayIndex(n, idx);
    printf("%*s%s f%d t%d d%d a%d h%llu c%d '%s'%s%s%s%s%s%s\n", depth * 2 + 2, "", n->name, n->change_flags, n->type,
           n->n_dims, n->attributes, static_cast<unsigned long long>(n->handle), n->child_count,
           n->value_text ? n->value_text : "", n->owner_name ? " {" : "", n->owner_name ? n->owner_name : "",
           n->owner_name ? "}" : "", n->display_value ? " elem '" : "", n->display_value ? n->display_value : "",
           n->display_value ? "'" : "");
    if (idx[0]) printf("%*s%s\n", depth * 2 + 4, "", idx);
    print_node(n->children, depth + 1);
  }
}

}  // namespace

int main(int argc, char **argv) {
  kwo_ops::StackMirror stack;
  kwo_ops::ListMirror sys, heap;
  for (int i = 1; i < argc; i++) {
    std::string what = argv[i];
    KWO_OPSError e{};
    if (what.rfind("limit:", 0) == 0) {
#if defined(__SANITIZE_ADDRESS__)
      printf("limit unavailable\n");
#else
      long pages = 0;
      if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld", &pages) != 1) pages = 0;
        fclose(f);
      }
      rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                     static_cast<rlim_t>(atol(what.c_str() + 6)) * (1 << 20);
      struct rlimit rl{bytes, bytes};
      printf(setrlimit(RLIMIT_AS, &rl) == 0 ? "limit set\n" : "limit unavailable\n");
#endif
      continue;
    }
    if (what == "stack") {
      KWO_OPSBodyStack b{};
      if (!kwo_ops::mirror_read_stack(0, stack, &b, &e)) {
        printf("err %d\n", e.code);
        break;
      }
      printf("stack frames %d total %d failed %d changed %d\n", b.frames, b.total, b.failed, b.changed);
      for (int f = 0; f < b.frames && b.frame; f++) {
        const KWO_OPSFrame &fr = b.frame[f];
        printf(" frame %d level %d f%d '%s' loc%d '%s' line %d vars %d\n", f, fr.level, fr.flags, fr.routine,
               fr.location_flags, fr.file, fr.line, fr.variable_count);
        print_node(fr.variables, 1);
      }
    } else {
      bool is_heap = what == "heap";
      KWO_OPSBodyVarList b{};
      if (!kwo_ops::mirror_read_list(0, is_heap ? heap : sys, is_heap, &b, &e)) {
        printf("err %d\n", e.code);
        break;
      }
      printf("%s count %d failed %d changed %d\n", what.c_str(), b.count, b.failed, b.changed);
      print_node(b.first, 0);
    }
    fflush(stdout);
  }
  kwo_ops::mirror_free(stack, sys, heap);
  return 0;
}
