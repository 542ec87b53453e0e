// The program's whole state, like a DOS program's data segment: one object
// that starts zeroed (but for the initialised variables), owned by the host,
// handed to every routine of the program. A test makes a fresh one.
#pragma once

#include "gfx/particles.h"
#include "gfx/plasma.h"
#include "gfx/vga_layer.h"
#include "intro/graphics_startup.h"
#include "intro/intro_sequence.h"
#include "music/music_player.h"
#include "pc/machine.h"
#include "viewer/chunk_loader.h"
#include "viewer/scroller.h"

struct Program {
  explicit Program(pc::Machine& machine) : pc(machine) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pc::Machine& pc;

  gfx::VgaLayer vgaLayer;
  gfx::Plasma plasma;
  gfx::ParticleText particles;
  intro::GraphicsStartup graphics;
  intro::Driver driver;
  music::MusicPlayer music;
  viewer::ChunkLoader loader;
  viewer::Scroller scroller;
};
