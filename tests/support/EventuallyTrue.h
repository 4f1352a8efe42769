#pragma once
// Waits, with the event loop running, until a condition holds, and fails the
// test (ending it) when it does not within the time. QtTest's own QTRY_ macros
// only return on a timeout and leave a GoogleTest test passing.

#include <gtest/gtest.h>

#include <QTest>

#define ASSERT_EVENTUALLY(condition, timeoutMs)                                             \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, (timeoutMs))) \
        << "still false after " << (timeoutMs) << " ms: " #condition
