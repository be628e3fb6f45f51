// The image and audio libraries, bound on first use. libvips and FFmpeg bring
// some 140 shared libraries with them; loading and relocating those was most
// of the headless start-up, and most runs never decode an image or probe a
// sound file. Each function the core calls is defined here as a jump through
// a slot; the slot first points at a resolver that opens the library, looks
// the function up, stores its address in the slot and jumps there with the
// caller's registers untouched (so variadic calls work as they are).
// x86-64 only; other machines link the libraries as usual.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// Everything here has C names: the assembly below refers to it.
extern "C" {

struct LazyLibrary {
  const char* soname;
  void* handle;
};

struct LazySymbol {
  void** slot;
  LazyLibrary* library;
  const char* name;
};

// The functions of GLib and GObject come with libvips, those of libavcodec and
// libavutil with libavformat: a handle's look-up covers its dependencies.
__attribute__((visibility("hidden"))) LazyLibrary scrivane_lazy_vips{SCRIVANE_VIPS_SONAME, nullptr};
__attribute__((visibility("hidden"))) LazyLibrary scrivane_lazy_av{SCRIVANE_AVFORMAT_SONAME, nullptr};

}  // extern "C"

// Called from the common resolver below with the symbol's entry; returns the
// function's address. A library that cannot be opened at that point is fatal
// as it would have been at start-up.
extern "C" __attribute__((visibility("hidden"), used)) void* scrivane_lazy_bind(const LazySymbol* symbol) {
  LazyLibrary& lib = *symbol->library;
  void* handle = __atomic_load_n(&lib.handle, __ATOMIC_ACQUIRE);
  if (!handle) {
    // dlopen is reference-counted and returns the same handle to racing threads.
    handle = dlopen(lib.soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "cannot load %s: %s\n", lib.soname, dlerror());
      std::abort();
    }
    __atomic_store_n(&lib.handle, handle, __ATOMIC_RELEASE);
  }
  void* address = dlsym(handle, symbol->name);
  if (!address) {
    std::fprintf(stderr, "%s has no %s\n", lib.soname, symbol->name);
    std::abort();
  }
  __atomic_store_n(symbol->slot, address, __ATOMIC_RELEASE);
  return address;
}

// Saves the argument registers (and %al, the vector count of a variadic
// call), binds, restores them and jumps to the function as if called.
asm(R"(
  .text
  .p2align 4
  .type scrivane_lazy_common, @function
scrivane_lazy_common:
  push %rbp
  mov %rsp, %rbp
  sub $192, %rsp
  mov %rdi, 0(%rsp)
  mov %rsi, 8(%rsp)
  mov %rdx, 16(%rsp)
  mov %rcx, 24(%rsp)
  mov %r8, 32(%rsp)
  mov %r9, 40(%rsp)
  mov %rax, 48(%rsp)
  movdqu %xmm0, 64(%rsp)
  movdqu %xmm1, 80(%rsp)
  movdqu %xmm2, 96(%rsp)
  movdqu %xmm3, 112(%rsp)
  movdqu %xmm4, 128(%rsp)
  movdqu %xmm5, 144(%rsp)
  movdqu %xmm6, 160(%rsp)
  movdqu %xmm7, 176(%rsp)
  mov %r11, %rdi
  call scrivane_lazy_bind
  mov %rax, %r11
  mov 0(%rsp), %rdi
  mov 8(%rsp), %rsi
  mov 16(%rsp), %rdx
  mov 24(%rsp), %rcx
  mov 32(%rsp), %r8
  mov 40(%rsp), %r9
  mov 48(%rsp), %rax
  movdqu 64(%rsp), %xmm0
  movdqu 80(%rsp), %xmm1
  movdqu 96(%rsp), %xmm2
  movdqu 112(%rsp), %xmm3
  movdqu 128(%rsp), %xmm4
  movdqu 144(%rsp), %xmm5
  movdqu 160(%rsp), %xmm6
  movdqu 176(%rsp), %xmm7
  leave
  jmp *%r11
  .size scrivane_lazy_common, .-scrivane_lazy_common
)");

// Per function: the entry the core calls, its resolver, its slot (first
// pointing at the resolver) and its entry for the binder.
#define SCRIVANE_LAZY(lib, fn)                                                                        \
  extern "C" __attribute__((visibility("hidden"))) void scrivane_lazy_resolve_##fn();                \
  extern "C" __attribute__((visibility("hidden"))) void* scrivane_lazy_slot_##fn;                    \
  void* scrivane_lazy_slot_##fn = reinterpret_cast<void*>(&scrivane_lazy_resolve_##fn);              \
  extern "C" __attribute__((visibility("hidden"))) const LazySymbol scrivane_lazy_symbol_##fn; \
  const LazySymbol scrivane_lazy_symbol_##fn{&scrivane_lazy_slot_##fn, &lib, #fn};                   \
  asm(".text\n"                                                                                      \
      ".globl " #fn "\n"                                                                             \
      ".hidden " #fn "\n"                                                                            \
      ".type " #fn ", @function\n" #fn ":\n"                                                         \
      "  jmp *scrivane_lazy_slot_" #fn "(%rip)\n"                                                    \
      ".globl scrivane_lazy_resolve_" #fn "\n"                                                       \
      ".hidden scrivane_lazy_resolve_" #fn "\n"                                                      \
      ".type scrivane_lazy_resolve_" #fn ", @function\n"                                             \
      "scrivane_lazy_resolve_" #fn ":\n"                                                             \
      "  lea scrivane_lazy_symbol_" #fn "(%rip), %r11\n"                                             \
      "  jmp scrivane_lazy_common\n");

// Every function of these libraries that the core and tessel call; a
// function missing here brings its library back into the module's start-up
// (tests/shell/headless_test.cpp reads the module's needed libraries).
SCRIVANE_LAZY(scrivane_lazy_vips, vips_area_unref)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_array_double_newv)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_avg)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_bandjoin_const1)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_black)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_cache_set_max)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_cast_uchar)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_colourspace)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_error_buffer)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_error_clear)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_extract_band)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_flatten)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_format_sizeof)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_image_copy_memory)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_image_hasalpha)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_init)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_insert)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_jpegload_buffer)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_jpegsave_buffer)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_linear1)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_pngload_buffer)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_pngsave_buffer)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_region_new)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_region_prepare)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_resize)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_webpload_buffer)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_gifload_buffer)
SCRIVANE_LAZY(scrivane_lazy_vips, vips_webpsave_buffer)
SCRIVANE_LAZY(scrivane_lazy_vips, g_object_unref)
SCRIVANE_LAZY(scrivane_lazy_vips, g_free)
SCRIVANE_LAZY(scrivane_lazy_av, av_find_best_stream)
SCRIVANE_LAZY(scrivane_lazy_av, av_read_frame)
SCRIVANE_LAZY(scrivane_lazy_av, avformat_alloc_context)
SCRIVANE_LAZY(scrivane_lazy_av, avformat_close_input)
SCRIVANE_LAZY(scrivane_lazy_av, avformat_find_stream_info)
SCRIVANE_LAZY(scrivane_lazy_av, avformat_open_input)
SCRIVANE_LAZY(scrivane_lazy_av, avio_alloc_context)
SCRIVANE_LAZY(scrivane_lazy_av, avio_context_free)
SCRIVANE_LAZY(scrivane_lazy_av, av_packet_alloc)
SCRIVANE_LAZY(scrivane_lazy_av, av_packet_free)
SCRIVANE_LAZY(scrivane_lazy_av, av_packet_get_side_data)
SCRIVANE_LAZY(scrivane_lazy_av, av_packet_unref)
SCRIVANE_LAZY(scrivane_lazy_av, avcodec_get_name)
SCRIVANE_LAZY(scrivane_lazy_av, av_free)
SCRIVANE_LAZY(scrivane_lazy_av, av_freep)
SCRIVANE_LAZY(scrivane_lazy_av, av_log_set_level)
SCRIVANE_LAZY(scrivane_lazy_av, av_malloc)
SCRIVANE_LAZY(scrivane_lazy_av, av_max_alloc)
SCRIVANE_LAZY(scrivane_lazy_av, av_rescale)
SCRIVANE_LAZY(scrivane_lazy_av, av_rescale_q)
