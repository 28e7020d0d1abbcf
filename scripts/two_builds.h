// The two builds of the library that a comparison program loads side by side.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct Library {
  void* handle;

  void* find(const std::string& name) const {
    void* symbol = dlsym(handle, name.c_str());
    if (!symbol) std::fprintf(stderr, "no %s\n", name.c_str()), std::exit(2);
    return symbol;
  }
  template <class F>
  F* find(const std::string& name) const {
    return reinterpret_cast<F*>(find(name));
  }
};

/// Opens the builds that the first two arguments name. Exits with 2 if either cannot be opened.
inline void open_builds(int argc, char** argv, Library (&libraries)[2]) {
  if (argc < 3)
    std::fprintf(stderr, "usage: %s OLD/libvorn.so NEW/libvorn.so [quick]\n", argv[0]), std::exit(2);
  for (int b = 0; b < 2; ++b) {
    libraries[b].handle = dlopen(argv[1 + b], RTLD_NOW | RTLD_LOCAL);
    if (!libraries[b].handle) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  }
}
