#!/usr/bin/perl
# mailform.pl: keeps a posted message in outbox.txt for the webmaster. It
# sends no mail itself: a form that mails to addresses taken from the
# request would relay mail for anyone.
use strict;
use warnings;

my $length = $ENV{CONTENT_LENGTH} // 0;
$length = 0 if $length !~ /^\d+$/ || $length > 16384;
read(STDIN, my $body, $length);
open(my $out, '>>', 'outbox.txt') or die "outbox.txt: $!\n";
print $out scalar(localtime), "\n", ($body // ''), "\n\n";
close($out);
print "Content-Type: text/plain\r\n\r\nYour message was kept for the webmaster.\n";
