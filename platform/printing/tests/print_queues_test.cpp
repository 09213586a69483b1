// Look-up of queues by printer ID over the fake source (the CUPS source is checked with a real cupsd).
#include <gtest/gtest.h>

#include "printing/PrintQueues.h"

using printing::FakePrintQueues;

TEST(PrintQueues, FindsByExactPrinterId) {
  FakePrintQueues queues;
  queues.add({"QV_4410", "ZENTA QV 4410", "usb://ZENTA/QV%204410?serial=1"});
  queues.add({"QV_4410_net", "ZENTA QV 4410", "socket://192.0.2.7"});
  ASSERT_TRUE(queues.find("QV_4410_net"));
  EXPECT_EQ(queues.find("QV_4410_net")->deviceUri, "socket://192.0.2.7");
  EXPECT_EQ(queues.find("QV_4410")->makeAndModel, "ZENTA QV 4410");
  EXPECT_FALSE(queues.find("qv_4410"));
  EXPECT_FALSE(queues.find(""));
}
