// Server functions through the stock client's invoke.
import { FunctionsHttpError } from '@supabase/supabase-js';
import { describe, expect, inject, it } from 'vitest';
import { newClient, signedInClient } from './servers';

describe.each(inject('servers'))('functions on $dialect', (server) => {
  it('invokes ping as the signed-in user', async () => {
    const { client, userId } = await signedInClient(server);
    const { data, error } = await client.functions.invoke('ping', { body: {} });
    expect(error).toBeNull();
    expect(data).toEqual({ ok: true, user_id: userId });
  });

  it('answers failures with the error envelope', async () => {
    const { client } = await signedInClient(server);
    const unknown = await client.functions.invoke('no-such-function', { body: {} });
    expect(unknown.error).toBeInstanceOf(FunctionsHttpError);
    const response = (unknown.error as FunctionsHttpError).context as Response;
    expect(response.status).toBe(404);
    const body = await response.json();
    expect(body.error).toBe('Function not found');
    expect(body.error_ref).toMatch(/^ERR-[a-z0-9]{8}$/);

    const anonymous = await newClient(server).functions.invoke('ping', { body: {} });
    expect(((anonymous.error as FunctionsHttpError).context as Response).status).toBe(401);
  });
});
