// Signed update files end to end, with mkupd, update-cli and devsim as separate
// programs: a file signed while packing or afterwards updates where its key is
// trusted, and whatever a trusted key did not sign ends before the device sees a
// byte, with the status line that says why and exit status 4.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "xsvf/file_bytes.h"
#include "engine/messages.h"
#include "engine/update_signature.h"
#include "testsupport/test_keys.h"
#include "testsupport/tool_runs.h"
#include "testsupport/update_cases.h"

namespace {

class SignedUpdates : public ::testing::Test {
 protected:
  SignedUpdates() : folder(FreshFolder("signed_updates")) {
    SaveText(Key("a.pem"), kSignerAPrivate);
    SaveText(Key("a.pub"), kSignerAPublic);
    SaveText(Key("b.pem"), kSignerBPrivate);
    SaveText(Key("b.pub"), kSignerBPublic);
    SaveText(Key("rsa.pub"), kRsaPublic);
    SaveText(Key("p384.pem"), kP384Private);
    EXPECT_TRUE(WriteFileBytes(folder + "/image.bin", FirmwareImage(300, 3)));
  }

  std::string Key(const std::string& name) const { return folder + "/" + name; }

  CliRun Pack(const std::string& file, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"-o", file, "--firmware", "01", "Main",
                                          folder + "/image.bin"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunTool("mkupd", arguments);
  }

  // An update of the file with these options; the device's count of bytes received.
  CliRun Update(const std::string& file, std::vector<std::string> more, uint64_t* received) {
    Devsim devsim(folder, {"--target", "01:firmware"});
    EXPECT_TRUE(devsim.Started());
    std::vector<std::string> arguments = {"-p", devsim.Port(), "-f", file};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const CliRun run = RunTool("update-cli", arguments);
    if (run.exitStatus != 0) devsim.Stop();
    *received = devsim.Report()["bytes_received"];
    return run;
  }

  const std::string folder;
  const std::string idA = KeyIdOfPem(kSignerAPublic);
  const std::string idB = KeyIdOfPem(kSignerBPublic);
};

TEST_F(SignedUpdates, UpdateWhereTheirKeyIsTrustedAndNowhereElse) {
  const std::string signedFile = folder + "/signed.upd";
  const CliRun packed = Pack(signedFile, {"--sign", Key("a.pem")});
  ASSERT_EQ(packed.exitStatus, 0) << packed.errors;
  EXPECT_NE(packed.output.find(", checksum, signed by key " + idA), std::string::npos)
      << packed.output;
  const std::string unsignedFile = folder + "/unsigned.upd";
  ASSERT_EQ(Pack(unsignedFile).exitStatus, 0);

  uint64_t received = 0;
  CliRun run = Update(signedFile, {"--trusted-key", Key("a.pub"), "--log", folder + "/log"},
                      &received);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_GT(received, 0u);
  const Bytes logBytes = ReadWholeFile(folder + "/log");
  const std::vector<JsonDocument> log = JsonLines(std::string(logBytes.begin(), logBytes.end()));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].at("signature"), "trusted");
  EXPECT_EQ(log[1].at("keyId"), idA);

  const struct {
    std::string file;
    std::string key;
    std::string lastLine;
  } refused[] = {
      {signedFile, Key("b.pub"),
       FormatMessageText(MsgSignedByUnknownKey, signedFile.c_str(), idA.c_str())},
      {unsignedFile, Key("a.pub"), FormatMessageText(MsgNotSigned, unsignedFile.c_str())},
  };
  for (const auto& [file, key, lastLine] : refused) {
    SCOPED_TRACE(file);
    run = Update(file, {"--trusted-key", key}, &received);
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(Lines(run.errors).back(), lastLine);
    EXPECT_EQ(received, 0u);
  }

  // One signature digit changed: the signature no longer matches the file.
  Bytes forged = ReadWholeFile(signedFile);
  char& digit = reinterpret_cast<char&>(forged[forged.size() - 10]);
  digit = digit == '0' ? '1' : '0';
  const std::string forgedFile = folder + "/forged.upd";
  ASSERT_TRUE(WriteFileBytes(forgedFile, forged));
  run = Update(forgedFile, {"--trusted-key", Key("a.pub")}, &received);
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_EQ(Lines(run.errors).back(), FormatMessageText(MsgSignatureMismatch, forgedFile.c_str()));
  EXPECT_EQ(received, 0u);

  // No key trusted: the file updates, noted as signed by a key that is not trusted.
  run = Update(signedFile, {}, &received);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(Lines(run.errors).front(),
            FormatMessageText(MsgSignedUntrusted, signedFile.c_str(), idA.c_str()));
}

// A tested file is signed as it stands; signed anew with the next key, it
// updates wherever both keys are trusted, as while a key is being rotated.
TEST_F(SignedUpdates, AreSignedAfterwardsAndAnewWhenKeysRotate) {
  const std::string tested = folder + "/tested.upd";
  ASSERT_EQ(Pack(tested).exitStatus, 0);
  const Bytes testedBytes = ReadWholeFile(tested);
  const std::string released = folder + "/released.upd";
  CliRun run = RunTool("mkupd", {"--sign", Key("a.pem"), "--in", tested, "-o", released});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, released + ": signed by key " + idA + "\n");
  const Bytes releasedBytes = ReadWholeFile(released);
  ASSERT_EQ(releasedBytes.size(), testedBytes.size() + kSignatureBlockSize);
  EXPECT_TRUE(std::equal(testedBytes.begin(), testedBytes.end(), releasedBytes.begin()));

  run = RunTool("mkupd", {"--sign", Key("b.pem"), "--in", released});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors, "mkupd: " + released + " is already signed by key " + idA +
                            ": give --replace-signature to sign it anew\n");
  run = RunTool("mkupd", {"--sign", Key("b.pem"), "--in", released, "--replace-signature"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(ReadWholeFile(released).size(), releasedBytes.size());

  const std::vector<std::string> both = {"--trusted-key", Key("a.pub"), "--trusted-key",
                                         Key("b.pub")};
  run = RunTool("update-cli", {"--check", released, both[0], both[1], both[2], both[3]});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(Lines(run.output).front(), released +
                                           ": format V1.01, 1 targets, checksum OK, signed by "
                                           "trusted key " + idB);
  uint64_t received = 0;
  run = Update(released, both, &received);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
}

TEST_F(SignedUpdates, MkupdRefusesWhatItCannotSign) {
  const std::string tested = folder + "/tested.upd";
  ASSERT_EQ(Pack(tested).exitStatus, 0);
  const Bytes bytes = ReadWholeFile(tested);
  const std::string cut = folder + "/cut.upd";
  ASSERT_TRUE(WriteFileBytes(cut, Bytes(bytes.begin(), bytes.begin() + 100)));
  const std::string old = folder + "/old.upd";
  ASSERT_EQ(Pack(old, {"--no-checksum"}).exitStatus, 0);
  const std::string out = folder + "/out.upd";

  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } refusals[] = {
      {{"--sign", Key("rsa.pub"), "--in", tested, "-o", out},
       Key("rsa.pub") + ": it is not a PEM private key (-----BEGIN EC PRIVATE KEY----- or "
                        "-----BEGIN PRIVATE KEY-----)"},
      {{"--sign", Key("p384.pem"), "--in", tested, "-o", out},
       Key("p384.pem") + ": it is a key on another curve than P-256"},
      {{"--sign", Key("a.pub"), "--in", tested, "-o", out},
       Key("a.pub") + ": it is not a PEM private key (-----BEGIN EC PRIVATE KEY----- or "
                      "-----BEGIN PRIVATE KEY-----)"},
      {{"--sign", Key("a.pem"), "--in", cut, "-o", out},
       cut + " does not read through: the record's data are cut off or badly coded (target 1, "
             "file offset 100)"},
      {{"--sign", Key("a.pem"), "--in", old, "-o", out},
       old + " has no checksum trailer, which a signature needs: pack it anew with mkupd"},
  };
  for (const auto& [arguments, error] : refusals) {
    SCOPED_TRACE(error);
    const CliRun run = RunTool("mkupd", arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, "mkupd: " + error + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  const CliRun packed = Pack(out, {"--sign", Key("rsa.pub")});
  EXPECT_EQ(packed.exitStatus, 1);
  EXPECT_FALSE(std::filesystem::exists(out));

  const std::vector<std::pair<std::vector<std::string>, std::string>> usage = {
      {{"--in", tested}, "--in names a file to sign: give --sign KEY.pem as well"},
      {{"--sign", Key("a.pem"), "--in", tested, "--format", "V1.00"},
       "--format is for packing: --in signs a file as it stands"},
      {{"--sign", Key("a.pem"), "-o", out, "--no-checksum", "--firmware", "01", "M", tested},
       "--sign needs the checksum trailer: leave out --no-checksum"},
      {{"--replace-signature", "-o", out, "--firmware", "01", "M", tested},
       "--replace-signature goes with --in"},
  };
  for (const auto& [arguments, error] : usage) {
    const CliRun run = RunTool("mkupd", arguments);
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_NE(run.errors.find(error), std::string::npos) << run.errors;
  }
}

// A trusted key that cannot be used ends the run before the file is read.
TEST_F(SignedUpdates, UpdateCliRefusesATrustedKeyItCannotUse) {
  const std::string file = folder + "/file.upd";
  ASSERT_EQ(Pack(file).exitStatus, 0);
  for (const char* command : {"--check", "--list"}) {
    const CliRun run = RunTool("update-cli", {command, file, "--trusted-key", Key("rsa.pub")});
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(run.errors, "Trusted key " + Key("rsa.pub") +
                              " cannot be used: it is an RSA key, not an ECDSA P-256 key.\n");
  }
  uint64_t received = 0;
  const CliRun run = Update(file, {"--trusted-key", Key("a.pem")}, &received);
  EXPECT_EQ(run.exitStatus, 4);
  EXPECT_EQ(Lines(run.errors).back(),
            "Trusted key " + Key("a.pem") +
                " cannot be used: it holds a private key: trust its public key (openssl ec -in "
                "KEY.pem -pubout).");
  EXPECT_EQ(received, 0u);
}

}  // namespace
