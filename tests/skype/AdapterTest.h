// A fresh adapter with a recording listener for each test. Nothing of one
// test reaches the next: its transport threads have ended and been joined,
// and Skype's window is forgotten.
#pragma once

#include <gtest/gtest.h>

#include "RecordingListener.h"
#include "SimulatedSkype.h"
#include "imISkypeAdapter.h"
#include "nsCOMPtr.h"

class AdapterTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Attaches and waits until `aSkype` has heard the new thread's discovery;
  // gives the thread's window.
  nsWindowHandle Discover(SimulatedSkype& aSkype);
  // Attaches, and connects `aSkype` to the new thread's window.
  nsWindowHandle Connect(SimulatedSkype& aSkype);

  nsCOMPtr<imISkypeAdapter> adapter;
  nsCOMPtr<RecordingListener> listener;
};
