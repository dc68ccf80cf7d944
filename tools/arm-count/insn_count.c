// Counts the guest instructions qemu executes and prints the total at exit.
#include <inttypes.h>
#include <stdio.h>

#include "qemu_plugin_api.h"
// Each block is measured once, when qemu translates it, and the inline operation registered then
// adds that size to one counter whenever the block runs; the exit callback prints the sum to
// stderr, apart from output on stdout.
__attribute__((visibility("default"))) int qemu_plugin_version = 1;
static uint64_t count;
static void trans(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, 0, &count, qemu_plugin_tb_n_insns(tb));
}
static void done(qemu_plugin_id_t id, void* p) { (void)id; (void)p; fprintf(stderr, "instructions %" PRIu64 "\n", count); }
__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const void* info, int argc, char** argv) {
    (void)info; (void)argc; (void)argv;
    qemu_plugin_register_vcpu_tb_trans_cb(id, trans);
    qemu_plugin_register_atexit_cb(id, done, 0);
    return 0;
}
