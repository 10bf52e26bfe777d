// Accounts through the stock client: sign-up with confirmation, sign-in, refresh, user update,
// sign-out.
import { describe, expect, inject, it } from "vitest";
import { mailLink, newClient, signedInClient, uniqueEmail } from "./servers";

describe.each(inject("servers"))("accounts on $dialect", (server) => {
  it("signs up, confirms by link, signs in and reads the user", async () => {
    const client = newClient(server);
    const email = uniqueEmail("signup");
    const signUp = await client.auth.signUp({
      email,
      password: "correct-horse-9",
      options: {
        data: {
          first_name: "Ada",
          last_name: "Lovelace",
          display_name: "Ada Lovelace",
        },
      },
    });
    expect(signUp.error).toBeNull();
    expect(signUp.data.user?.email).toBe(email);

    if (!signUp.data.session) {
      const early = await client.auth.signInWithPassword({
        email,
        password: "correct-horse-9",
      });
      expect(early.error?.message).toBe("Email not confirmed");
      const confirm = await fetch(await mailLink(server, email), {
        redirect: "manual",
      });
      expect(confirm.status).toBeLessThan(400);
    }

    const signIn = await client.auth.signInWithPassword({
      email,
      password: "correct-horse-9",
    });
    expect(signIn.error).toBeNull();
    expect(signIn.data.session?.token_type).toBe("bearer");
    expect(signIn.data.session?.expires_in).toBeGreaterThan(0);

    const { data, error } = await client.auth.getUser();
    expect(error).toBeNull();
    expect(data.user?.email).toBe(email);
    expect(data.user?.user_metadata).toMatchObject({
      first_name: "Ada",
      display_name: "Ada Lovelace",
    });
  });

  it("refuses wrong credentials and a second account for one address", async () => {
    const { email } = await signedInClient(server);
    const client = newClient(server);
    const wrong = await client.auth.signInWithPassword({
      email,
      password: "not-the-password",
    });
    expect(wrong.error?.message).toBe("Invalid login credentials");
    expect(wrong.data.session).toBeNull();
    const again = await client.auth.signUp({
      email,
      password: "correct-horse-9",
    });
    expect(again.error?.message).toBe("User already registered");
  });

  it("refreshes the session with a rotated refresh token", async () => {
    const { client } = await signedInClient(server);
    const before = (await client.auth.getSession()).data.session!;
    const refreshed = await client.auth.refreshSession();
    expect(refreshed.error).toBeNull();
    const after = refreshed.data.session!;
    expect(after.refresh_token).not.toBe(before.refresh_token);
    expect(after.user.id).toBe(before.user.id);
    // The new access token works.
    const { data } = await client.auth.getUser(after.access_token);
    expect(data.user?.id).toBe(before.user.id);
  });

  it("updates metadata and password", async () => {
    const { client, email, password } = await signedInClient(server);
    const meta = await client.auth.updateUser({
      data: { display_name: "Grace" },
    });
    expect(meta.error).toBeNull();
    expect(meta.data.user?.user_metadata.display_name).toBe("Grace");

    const short = await client.auth.updateUser({ password: "12345" });
    expect(short.error?.status).toBe(422);

    const withoutCurrent = await client.auth.updateUser({
      password: "another-horse-10",
    });
    expect(withoutCurrent.error?.status).toBe(422);
    const wrongCurrent = await client.auth.updateUser({
      password: "another-horse-10",
      current_password: "not-the-password",
    });
    expect(wrongCurrent.error?.message).toBe("Current password is incorrect");

    const changed = await client.auth.updateUser({
      password: "another-horse-10",
      current_password: password,
    });
    expect(changed.error).toBeNull();
    const other = newClient(server);
    expect(
      (await other.auth.signInWithPassword({ email, password })).error,
    ).not.toBeNull();
    expect(
      (
        await other.auth.signInWithPassword({
          email,
          password: "another-horse-10",
        })
      ).error,
    ).toBeNull();
  });

  it("signs out and the session can no longer be refreshed", async () => {
    const { client } = await signedInClient(server);
    const session = (await client.auth.getSession()).data.session!;
    expect((await client.auth.signOut()).error).toBeNull();
    const other = newClient(server);
    const refresh = await other.auth.refreshSession({
      refresh_token: session.refresh_token,
    });
    expect(refresh.error).not.toBeNull();
    expect(refresh.data.session).toBeNull();
  });
});
