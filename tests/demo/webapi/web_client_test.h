// The fixture of the content client's tests against the demo service: a
// service of the test's own, every service host pointed at it, the network
// reported up, and no request left running when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/content/ServiceHosts.h"
#include "app/content/WebApi.h"
#include "app/content/WebImageApi.h"
#include "platform/Reachability.h"

#include "tests/demo/demo_client.h"

class WebClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VEXA_LOG", "0", 1);
        ASSERT_TRUE(service.Start());
        ServiceHosts::reset();
        ServiceHosts::set("", service.Url());
        platform::Reachability::setShared(std::make_shared<platform::FixedReachability>(1, "eth0"));
    }
    void TearDown() override {
        WebApi::cancelAll();
        WebImageApi::cancelAll();
        ServiceHosts::reset();
        platform::Reachability::setShared(nullptr);
    }

    DemoService service;
};
