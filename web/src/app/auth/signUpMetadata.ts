export interface SignUpMetadata {
  first_name: string;
  last_name: string;
  country: string;
  display_name?: string;
}

/** The user metadata stored with a new account; the display name only when both names are given. */
export function signUpMetadata(
  firstName: string,
  lastName: string,
  country: string,
): SignUpMetadata {
  const metadata: SignUpMetadata = { first_name: firstName, last_name: lastName, country };
  const first = firstName.trim();
  const last = lastName.trim();
  if (first && last) metadata.display_name = `${first} ${last}`;
  return metadata;
}
