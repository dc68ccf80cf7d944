// Counts the executions of every translated block qemu runs and writes, at exit, one line
// per block that ran: its guest address (hex), its instruction count and how often it ran.
// The file is $KAVREL_PROFILE_OUT.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "qemu_plugin_api.h"
__attribute__((visibility("default"))) int qemu_plugin_version = 1;

struct block {
    uint64_t address;
    uint64_t instructions;
    uint64_t executions;
};
// Translations are kept for the whole run (a block translated again gets a new entry), so
// the table only grows; blocks beyond its capacity go uncounted and are reported.
enum { capacity = 1 << 22 };
static struct block* blocks;
static size_t used;
static uint64_t dropped;

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    if (used == capacity) {
        ++dropped;
        return;
    }
    struct block* b = &blocks[used++];
    b->address = qemu_plugin_tb_vaddr(tb);
    b->instructions = qemu_plugin_tb_n_insns(tb);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, 0, &b->executions, 1);
}

static void finished(qemu_plugin_id_t id, void* p) {
    (void)id;
    (void)p;
    const char* path = getenv("KAVREL_PROFILE_OUT");
    FILE* out = path ? fopen(path, "w") : NULL;
    if (!out) {
        fprintf(stderr, "insn_profile: set KAVREL_PROFILE_OUT to a writable file\n");
        return;
    }
    for (size_t i = 0; i < used; ++i)
        if (blocks[i].executions)
            fprintf(out, "%" PRIx64 " %" PRIu64 " %" PRIu64 "\n", blocks[i].address, blocks[i].instructions,
                    blocks[i].executions);
    fclose(out);
    if (dropped) fprintf(stderr, "insn_profile: %" PRIu64 " translations not counted\n", dropped);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const void* info, int argc,
                                                               char** argv) {
    (void)info;
    (void)argc;
    (void)argv;
    blocks = calloc(capacity, sizeof *blocks);
    if (!blocks) return -1;
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_atexit_cb(id, finished, 0);
    return 0;
}
