#!/usr/bin/python3
"""The print data sources of an NF-e, in the JSON form PrintSettings.DataSources reads, shaped for the
DANFE-like template of examples/danfe: the dataset NFe with one record, and inside it the detail datasets
Itens and Duplicatas linked to it by Chave.

    nfe2datasources.py NFE.xml > datasources.json
"""

import json
import sys
import xml.etree.ElementTree as ET

NS = {"n": "http://www.portalfiscal.inf.br/nfe"}


# The freight modality (modFrete) as the NF-e 4.00 schema words each code.
FREIGHT = {
    "0": "Contratação do Frete por conta do Remetente (CIF)",
    "1": "Contratação do Frete por conta do destinatário/remetente (FOB)",
    "2": "Contratação do Frete por conta de terceiros",
    "3": "Transporte próprio por conta do remetente",
    "4": "Transporte próprio por conta do destinatário",
    "9": "Sem Ocorrência de transporte",
}


def freight(code):
    return f"{code} - {FREIGHT[code]}" if code in FREIGHT else code


def text(node, path):
    found = node.find(path, NS) if node is not None else None
    return (found.text or "") if found is not None else ""


def field(name, value, size=20):
    return {"Name": name, "Value": value, "Size": max(size, len(value)), "Type": "string"}


def address(node, prefix):
    street = text(node, f"n:{prefix}/n:xLgr")
    number = text(node, f"n:{prefix}/n:nro")
    district = text(node, f"n:{prefix}/n:xBairro")
    return f"{street}, {number} - {district}" if district else f"{street}, {number}"


def detail(name, records):
    return {"Name": name, "Type": "dataset", "IndexFieldNames": "Chave", "MasterFields": "Chave", "Items": records}


def datasources(root):
    inf = root.find(".//n:infNFe", NS)
    if inf is None:
        raise SystemExit("nfe2datasources: no infNFe element")
    key = inf.get("Id", "").removeprefix("NFe")
    ide, emit, dest = inf.find("n:ide", NS), inf.find("n:emit", NS), inf.find("n:dest", NS)
    totals = inf.find("n:total/n:ICMSTot", NS)
    services = inf.find("n:total/n:ISSQNtot", NS)
    record = [
        field("Chave", key, 44),
        field("Numero", text(ide, "n:nNF")),
        field("Serie", text(ide, "n:serie")),
        field("DataEmissao", text(ide, "n:dhEmi"), 25),
        field("DataSaida", text(ide, "n:dhSaiEnt"), 25),
        field("NatOp", text(ide, "n:natOp")),
        field("TpNF", text(ide, "n:tpNF")),
        field("TpAmb", text(ide, "n:tpAmb")),
        field("EmitNome", text(emit, "n:xNome")),
        field("EmitCNPJ", text(emit, "n:CNPJ") or text(emit, "n:CPF")),
        field("EmitIE", text(emit, "n:IE")),
        field("EmitEndereco", address(emit, "enderEmit")),
        field("EmitMunicipio", text(emit, "n:enderEmit/n:xMun")),
        field("EmitUF", text(emit, "n:enderEmit/n:UF")),
        field("EmitCEP", text(emit, "n:enderEmit/n:CEP")),
        field("EmitFone", text(emit, "n:enderEmit/n:fone")),
        field("DestNome", text(dest, "n:xNome")),
        field("DestCNPJ", text(dest, "n:CNPJ") or text(dest, "n:CPF")),
        field("DestIE", text(dest, "n:IE")),
        field("DestEndereco", f"{text(dest, 'n:enderDest/n:xLgr')}, {text(dest, 'n:enderDest/n:nro')}"),
        field("DestBairro", text(dest, "n:enderDest/n:xBairro")),
        field("DestMunicipio", text(dest, "n:enderDest/n:xMun")),
        field("DestUF", text(dest, "n:enderDest/n:UF")),
        field("DestCEP", text(dest, "n:enderDest/n:CEP")),
    ]
    for name in ("vBC", "vICMS", "vBCST", "vST", "vProd", "vFrete", "vSeg", "vDesc", "vOutro", "vIPI", "vNF"):
        record.append(field(name, text(totals, f"n:{name}") or "0.00"))
    record.append(field("vServ", text(services, "n:vServ") or "0.00"))
    record.append(field("vISS", text(services, "n:vISS") or "0.00"))
    record.append(field("ModFrete", text(inf, "n:transp/n:modFrete")))
    record.append(field("ModFreteTexto", freight(text(inf, "n:transp/n:modFrete"))))
    record.append(field("InfCpl", text(inf, "n:infAdic/n:infCpl")))
    record.append(field("QRCode", f"chNFe={key}&tpAmb={text(ide, 'n:tpAmb')}", 200))

    items = []
    for det in inf.findall("n:det", NS):
        prod = det.find("n:prod", NS)
        icms = det.find("n:imposto/n:ICMS", NS)
        cst = ""
        if icms is not None and len(icms):
            group = icms[0]
            cst = text(group, "n:orig") + (text(group, "n:CST") or text(group, "n:CSOSN"))
        items.append([
            field("Chave", key, 44), field("nItem", det.get("nItem", "")), field("cProd", text(prod, "n:cProd")),
            field("xProd", text(prod, "n:xProd"), 120), field("NCM", text(prod, "n:NCM")), field("CST", cst),
            field("CFOP", text(prod, "n:CFOP")), field("uCom", text(prod, "n:uCom")),
            field("qCom", text(prod, "n:qCom")), field("vUnCom", text(prod, "n:vUnCom")),
            field("vProd", text(prod, "n:vProd")), field("vDesc", text(prod, "n:vDesc") or "0.00"),
        ])
    instalments = [
        [field("Chave", key, 44), field("nDup", text(dup, "n:nDup")), field("dVenc", text(dup, "n:dVenc")),
         field("vDup", text(dup, "n:vDup"))]
        for dup in inf.findall("n:cobr/n:dup", NS)
    ]
    record.append(detail("Itens", items))
    record.append(detail("Duplicatas", instalments))
    return [{"Name": "NFe", "Items": [record]}]


def main(argv):
    if len(argv) != 2:
        raise SystemExit("usage: nfe2datasources.py NFE.xml")
    json.dump(datasources(ET.parse(argv[1]).getroot()), sys.stdout, ensure_ascii=False, indent=1)
    print()


if __name__ == "__main__":
    main(sys.argv)
