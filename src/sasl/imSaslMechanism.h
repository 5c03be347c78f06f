// The interface between the SASL exchange and the mechanisms.
#pragma once

class imSaslMechanism {
 public:
  virtual ~imSaslMechanism() = default;
};
